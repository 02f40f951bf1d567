// Notifications between processes: two relays with different owners over one
// folder stand in for two processes.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <thread>
#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notification_relay.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using namespace std::chrono_literals;

// Collects deliveries from the relay's thread.
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> names;

  NotificationRelay::Deliver deliver() {
    return [this](const std::string& name) {
      std::lock_guard lock(mutex);
      names.push_back(name);
      arrived.notify_all();
    };
  }
  bool waitFor(size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, timeout, [&] { return names.size() >= count; });
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return names.size();
  }
};

std::vector<std::string> socketsIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
  return files;
}

TEST(NotificationRelay, DeliversTheNameToOtherOwnersObserversOnly) {
  testing::TempDir folder;
  Inbox confirmations, others, own;
  NotificationRelay app(folder.path(), "100");
  NotificationRelay worker(folder.path(), "200");
  auto token = app.listen("dev.nurlo.confirmation", confirmations.deliver());
  app.listen("dev.nurlo.other", others.deliver());
  worker.listen("dev.nurlo.confirmation", own.deliver());
  ASSERT_NE(token, 0u);

  struct stat info {};
  ASSERT_EQ(::stat((folder.path() + "/notify-100-" + std::to_string(token)).c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  worker.post("dev.nurlo.confirmation");
  ASSERT_TRUE(confirmations.waitFor(1));
  EXPECT_EQ(confirmations.names, std::vector<std::string>{"dev.nurlo.confirmation"});
  std::this_thread::sleep_for(100ms);
  // The poster's own observers are told in process, not through the relay.
  EXPECT_EQ(own.size(), 0u);
  EXPECT_EQ(others.size(), 0u);

  app.stop(token);
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/notify-100-" + std::to_string(token)));
  worker.post("dev.nurlo.confirmation");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(confirmations.size(), 1u);
}

TEST(NotificationRelay, ASocketNobodyListensOnIsRemovedAndOthersStillHear) {
  testing::TempDir folder;
  // What a process that died without cleaning up leaves behind.
  const std::string stale = folder.path() + "/notify-999-1";
  {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  Inbox inbox;
  NotificationRelay app(folder.path(), "100");
  app.listen("dev.nurlo.confirmation", inbox.deliver());
  NotificationRelay(folder.path(), "200").post("dev.nurlo.confirmation");
  EXPECT_TRUE(inbox.waitFor(1));
  EXPECT_FALSE(std::filesystem::exists(stale));
}

// An observer still hears once its socket is moved aside with the runtime
// folder or a folder above it: a socket is bound at the path again, where
// posters look, within the listener's next look.
TEST(NotificationRelay, AnObserverStillHearsOnceItsFolderIsMovedAside) {
  testing::TempDir home;
  const std::string runtime = home.path() + "/.nurlo/runtime";
  for (const std::string& moved : {runtime, home.path() + "/.nurlo"}) {
    SCOPED_TRACE(moved);
    std::filesystem::create_directories(runtime);
    Inbox inbox;
    NotificationRelay app(runtime, "100");
    ASSERT_NE(app.listen("dev.nurlo.confirmation", inbox.deliver()), 0u);
    std::filesystem::rename(moved, moved + ".aside");
    std::filesystem::create_directories(runtime);
    NotificationRelay worker(runtime, "200");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!inbox.waitFor(1, 100ms) && std::chrono::steady_clock::now() < deadline) worker.post("dev.nurlo.confirmation");
    EXPECT_GE(inbox.size(), 1u) << "not heard within 5 s";
    std::filesystem::remove_all(moved + ".aside");
  }
}

// Kept listening on the caller's word, every socket stands again at once: a
// single post, made the moment that returns, is heard by each observer.
TEST(NotificationRelay, KeptListeningEveryObserverHearsTheNextPost) {
  testing::TempDir home;
  const std::string runtime = home.path() + "/.nurlo/runtime";
  for (const std::string& moved : {runtime, home.path() + "/.nurlo"}) {
    SCOPED_TRACE(moved);
    std::filesystem::create_directories(runtime);
    Inbox confirmations, withdrawals;
    NotificationRelay app(runtime, "100");
    ASSERT_NE(app.listen("dev.nurlo.confirmation", confirmations.deliver()), 0u);
    ASSERT_NE(app.listen("dev.nurlo.withdrawn", withdrawals.deliver()), 0u);
    NotificationRelay(runtime, "200").post("dev.nurlo.withdrawn");
    ASSERT_TRUE(withdrawals.waitFor(1));
    std::filesystem::rename(moved, moved + ".aside");
    std::filesystem::create_directories(runtime);
    app.keepListening();
    EXPECT_EQ(socketsIn(runtime).size(), 2u);
    NotificationRelay worker(runtime, "200");
    worker.post("dev.nurlo.confirmation");
    worker.post("dev.nurlo.withdrawn");
    EXPECT_TRUE(confirmations.waitFor(1, 2s));
    EXPECT_TRUE(withdrawals.waitFor(2, 2s));
    std::filesystem::remove_all(moved + ".aside");
  }
}

TEST(NotificationRelay, ClosingTheRelayRemovesItsSockets) {
  testing::TempDir folder;
  {
    Inbox inbox;
    NotificationRelay app(folder.path(), "100");
    app.listen("a", inbox.deliver());
    app.listen("b", inbox.deliver());
    EXPECT_EQ(socketsIn(folder.path()).size(), 2u);
  }
  EXPECT_TRUE(socketsIn(folder.path()).empty());
}

}  // namespace
}  // namespace nurlo
