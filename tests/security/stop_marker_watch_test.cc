#include "security/stop_marker_watch.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/scoped_home.h"

namespace nurlo {
namespace {

namespace fs = std::filesystem;

// The reader's part: waits, boundedly, for the watch to report, and drains it.
void serviceOnce(StopMarkerWatch& watch, int fd) {
  pollfd ready{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "the watch reported nothing";
  watch.drain();
}

class StopMarkerWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(runtime()); }
  fs::path runtime() const { return fs::path(home.path()) / ".nurlo/runtime"; }
  fs::path marker() const { return runtime() / "emergency-stop"; }

  testing::ScopedHome home;
};

TEST_F(StopMarkerWatchTest, ServicedItSeesTheMarkerComeAndGo) {
  StopMarkerWatch watch;
  const int fd = watch.start();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(watch.markerPresent());
  EXPECT_FALSE(watch.markerPresent());

  // As another process trips the stop: a scratch file renamed into place.
  std::ofstream(runtime() / ".scratch") << "2026-01-01T00:00:00Z\n";
  fs::rename(runtime() / ".scratch", marker());
  serviceOnce(watch, fd);
  EXPECT_TRUE(watch.markerPresent());

  fs::remove(marker());
  serviceOnce(watch, fd);
  EXPECT_FALSE(watch.markerPresent());
}

// Once the folder at the path is another one, or no reader services the
// watch, the marker is looked up every time, reported or not.
TEST_F(StopMarkerWatchTest, LooksUpEveryTimeOnceTheFolderIsReplacedOrNoOneServices) {
  StopMarkerWatch watch;
  const int fd = watch.start();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(watch.markerPresent());
  fs::rename(runtime(), fs::path(home.path()) / ".nurlo/runtime-old");
  fs::create_directories(runtime());
  serviceOnce(watch, fd);
  std::ofstream(marker()).close();
  EXPECT_TRUE(watch.markerPresent());
  fs::remove(marker());
  EXPECT_FALSE(watch.markerPresent());

  StopMarkerWatch unserviced;
  ASSERT_GE(unserviced.start(), 0);
  EXPECT_FALSE(unserviced.markerPresent());
  unserviced.stop();
  std::ofstream(marker()).close();
  EXPECT_TRUE(unserviced.markerPresent());
}

}  // namespace
}  // namespace nurlo
