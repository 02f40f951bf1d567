#include "security/emergency_stop.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "platform/simulated/simulated_desktop.h"
#include "security/emergency_stop_hot_key.h"
#include "security/stop_marker_watch.h"
#include "support/file_io.h"
#include "support/iso8601.h"
#include "testing/forked_child.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

class EmergencyStopTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("HOME", home.path().c_str(), 1); }
  std::string marker() const { return home.file(".nurlo/runtime/emergency-stop"); }

  testing::TempDir home;
};

TEST_F(EmergencyStopTest, AnyMarkerFileTurnsTheStopOn) {
  EmergencyStop stop;
  EXPECT_FALSE(stop.isActive());
  FileIO::ensureDirectory(home.file(".nurlo/runtime"));
  std::ofstream(marker()).close();  // empty content counts too
  EXPECT_TRUE(stop.isActive());
  EXPECT_TRUE(SharedRuntimeControl::emergencyStopActive());
  FileIO::remove(marker());
  EXPECT_FALSE(stop.isActive());
}

TEST_F(EmergencyStopTest, TripWritesAPrivateMarkerWithTheTime) {
  EmergencyStop stop;
  ::testing::internal::CaptureStderr();
  stop.trip("keyboard shortcut");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "nurlo: Emergency stop is ON (keyboard shortcut). New actions are blocked until you reset it in the "
            "menu bar or with the keyboard shortcut.\n");
  EXPECT_TRUE(stop.isActive());
  ASSERT_TRUE(stop.trippedAt());

  auto contents = FileIO::read(marker());
  ASSERT_TRUE(contents);
  ASSERT_EQ(contents->size(), 21u);
  EXPECT_EQ(contents->back(), '\n');
  EXPECT_TRUE(Iso8601::parse(contents->substr(0, 20))) << *contents;

  struct stat info {};
  ::stat(marker().c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  ::stat(home.file(".nurlo/runtime").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700);
  ::stat(home.file(".nurlo").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700);
}

TEST_F(EmergencyStopTest, ResetRemovesTheMarkerAndIsSilentWhenRepeated) {
  EmergencyStop stop;
  stop.trip("native app");
  ::testing::internal::CaptureStderr();
  stop.resetFromUserInterface();
  stop.resetFromUserInterface();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "nurlo: Emergency stop cleared.\nnurlo: Emergency stop cleared.\n");
  EXPECT_FALSE(FileIO::exists(marker()));
  EXPECT_FALSE(stop.isActive());
  EXPECT_FALSE(stop.trippedAt());
}

TEST_F(EmergencyStopTest, TripCancelsEachRunningCallOnce) {
  EmergencyStop stop;
  int firstCancels = 0, secondCancels = 0;
  stop.registerWork("A", [&] { ++firstCancels; });
  stop.registerWork("B", [&] { ++secondCancels; });
  stop.registerWork("C", [&] { ADD_FAILURE() << "finished calls are not cancelled"; });
  stop.finishWork("C");

  ::testing::internal::CaptureStderr();
  stop.trip("confirmation dialog");
  stop.finishWork("A");  // the gateway's later finish changes nothing
  stop.trip("confirmation dialog");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(firstCancels, 1);
  EXPECT_EQ(secondCancels, 1);
}

TEST_F(EmergencyStopTest, RunningToolTaskIsCancelledByTheStop) {
  EmergencyStop stop;
  std::atomic<bool> started = false;
  std::stop_source source;
  std::jthread tool([&, token = source.get_token()] {
    started = true;
    while (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  stop.registerWork("call-1", source);
  while (!started) std::this_thread::yield();

  ::testing::internal::CaptureStderr();
  stop.trip("keyboard shortcut");
  ::testing::internal::GetCapturedStderr();
  tool.join();  // returns only because the stop asked the task to end
  EXPECT_TRUE(source.stop_requested());
}

TEST_F(EmergencyStopTest, OwnFlagHoldsWhenTheMarkerCannotBeWritten) {
  // A file where the runtime folder should be: no marker can be written.
  FileIO::ensureDirectory(home.file(".nurlo"));
  std::ofstream(home.file(".nurlo/runtime")) << "in the way";
  EmergencyStop stop;
  ::testing::internal::CaptureStderr();
  stop.trip("keyboard shortcut");
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(SharedRuntimeControl::emergencyStopActive());
  EXPECT_TRUE(stop.isActive());
}

// One process trips; another, which never tripped, refuses from then on and
// accepts again once the application's reset removed the marker.
TEST_F(EmergencyStopTest, MarkerOfOneProcessBlocksAnother) {
  EmergencyStop application;
  EXPECT_FALSE(application.isActive());

  testing::ForkedChild worker([](testing::ForkedChild& self) {
    EmergencyStop stop;
    stop.trip("keyboard shortcut");
    self.signal();
    return 0;
  });
  ASSERT_TRUE(worker.waitForSignal());
  EXPECT_EQ(worker.join(), 0);
  EXPECT_TRUE(application.isActive());

  testing::ForkedChild laterWorker([](testing::ForkedChild&) {
    EmergencyStop stop;  // a process started while the marker exists
    return stop.isActive() ? 0 : 1;
  });
  EXPECT_EQ(laterWorker.join(), 0);

  ::testing::internal::CaptureStderr();
  application.resetFromUserInterface();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(application.isActive());
}

// While the marker's folder is watched, this process's own trip is seen at
// once, before the watch's reader has drained the report of it: the stop is
// not taken for one the application has already reset.
TEST_F(EmergencyStopTest, OwnTripHoldsBeforeTheWatchIsServiced) {
  std::filesystem::create_directories(home.file(".nurlo/runtime"));
  StopMarkerWatch& watch = StopMarkerWatch::shared();
  ASSERT_GE(watch.start(), 0);
  EmergencyStop stop;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(stop.isActive());
  stop.trip("keyboard shortcut");
  EXPECT_TRUE(stop.isActive());
  stop.resetFromUserInterface();
  EXPECT_FALSE(stop.isActive());
  ::testing::internal::GetCapturedStderr();
  watch.stop();
}

// A worker that tripped its own stop (the chord, or an "emergencyStop"
// answer) is released by the application's reset instead of refusing until
// it exits.
TEST_F(EmergencyStopTest, WorkerThatTrippedItselfIsReleasedByTheReset) {
  testing::ForkedChild worker([](testing::ForkedChild& self) {
    EmergencyStop stop;
    stop.trip("keyboard shortcut");
    const bool onAfterTrip = stop.isActive();
    self.signal();
    if (!self.waitForSignal()) return 2;  // the application has reset
    const bool offAfterReset = !stop.isActive() && !stop.trippedAt();
    return onAfterTrip && offAfterReset ? 0 : 1;
  });
  ASSERT_TRUE(worker.waitForSignal());
  EmergencyStop application;
  EXPECT_TRUE(application.isActive());
  ::testing::internal::CaptureStderr();
  application.resetFromUserInterface();
  ::testing::internal::GetCapturedStderr();
  worker.signal();
  EXPECT_EQ(worker.join(), 0);
}

TEST(EmergencyStopChord, OnlyEscapeWithExactlyControlOptionShift) {
  constexpr uint64_t shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000,
                     capsLock = 0x10000, numericPad = 0x200000, function = 0x800000;
  struct Case {
    const char* name;
    uint16_t keyCode;
    uint64_t flags;
    bool trips;
  };
  const Case cases[] = {
      {"the chord", 53, control | option | shift, true},
      {"device-dependent bits are ignored", 53, control | option | shift | 0x0102, true},
      {"bits above the low 32 are ignored", 53, control | option | shift | (uint64_t{1} << 40), true},
      {"with Command", 53, control | option | shift | command, false},
      {"with Caps Lock", 53, control | option | shift | capsLock, false},
      {"with numeric pad", 53, control | option | shift | numericPad, false},
      {"with Function", 53, control | option | shift | function, false},
      {"without Shift", 53, control | option, false},
      {"another key", 12, control | option | shift, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isEmergencyStopChord(c.keyCode, c.flags), c.trips) << c.name;
}

// The chord pressed on the desktop trips the process's stop; the key press
// still reaches the desktop, and other chords do nothing.
TEST_F(EmergencyStopTest, ChordOnTheDesktopTripsTheSharedStop) {
  auto desktop = SimulatedDesktop::makeDefault();
  ScopedPlatform scoped(desktop);
  installEmergencyStopHotKey();
  int seenByOthers = 0;
  desktop->addKeyDownObserver([&](const KeyDown&) { ++seenByOthers; });

  constexpr uint64_t chord = 0x40000 | 0x80000 | 0x20000;
  desktop->postKey(KeyEvent{53, true, chord | 0x100000, {}}, std::nullopt);  // with Command
  desktop->postKey(KeyEvent{12, true, chord, {}}, std::nullopt);
  EXPECT_FALSE(EmergencyStop::shared().isActive());

  ::testing::internal::CaptureStderr();
  desktop->postKey(KeyEvent{53, true, chord, {}}, std::nullopt);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Emergency stop is ON (keyboard shortcut)."),
            std::string::npos);
  EXPECT_TRUE(EmergencyStop::shared().isActive());
  EXPECT_TRUE(SharedRuntimeControl::emergencyStopActive());
  EXPECT_EQ(seenByOthers, 3);
}

// A worker installs the watch before anything has built the desktop; it
// waits for the platform instead of building it, and then sees the chord.
TEST_F(EmergencyStopTest, ChordWatchInstalledBeforeThePlatformAttachesWhenOneExists) {
  ScopedPlatform none(nullptr);
  installEmergencyStopHotKey();
  int attachedMeanwhile = 0;
  whenPlatformExists([&](Platform&) { ++attachedMeanwhile; });
  EXPECT_EQ(attachedMeanwhile, 0);

  auto desktop = SimulatedDesktop::makeDefault();
  ScopedPlatform scoped(desktop);
  EXPECT_EQ(attachedMeanwhile, 1);
  whenPlatformExists([&](Platform& platform) {
    EXPECT_EQ(&platform, desktop.get());
    ++attachedMeanwhile;
  });
  EXPECT_EQ(attachedMeanwhile, 2);

  ::testing::internal::CaptureStderr();
  desktop->postKey(KeyEvent{53, true, 0x40000 | 0x80000 | 0x20000, {}}, std::nullopt);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(EmergencyStop::shared().isActive());
}

}  // namespace
}  // namespace nurlo
