// Freed memory is given back after large messages only, always once more
// after the last of them, no more often than the spacing allows, and the
// give-back thread stops at once however long it was to wait.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/allocator_trim.h"

namespace nurlo {
namespace {

using std::chrono::milliseconds;

constexpr size_t kLarge = AllocatorTrim::kLargeMessageBytes;

// Polls for what another thread does; the bound is only against a hang.
template <typename Condition>
bool eventually(Condition condition) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(milliseconds(1))) {
    if (condition()) return true;
  }
  return condition();
}

TEST(AllocatorTrim, OnlyALargeMessageAsksForAGiveBack) {
  std::atomic<int> given{0};
  {
    AllocatorTrim trim(milliseconds(0), milliseconds(0), [&] { ++given; });
    for (size_t bytes : {size_t{0}, size_t{1}, size_t{64 * 1024}, kLarge - 1}) trim.messageEnded(bytes);
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(given, 0);
    trim.messageEnded(kLarge);
    EXPECT_TRUE(eventually([&] { return given == 1; }));
  }
  EXPECT_EQ(given, 1);
}

// What a message frees while a give-back runs may lie where it has already
// walked: that message gets one of its own.
TEST(AllocatorTrim, AMessageThatEndsDuringAGiveBackGetsAnother) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> given{0};
  AllocatorTrim trim(milliseconds(0), milliseconds(0), [&] {
    if (++given == 1) {
      entered.set_value();
      released.wait();
    }
  });
  trim.messageEnded(kLarge);
  entered.get_future().wait();
  trim.messageEnded(4 * kLarge);
  release.set_value();
  EXPECT_TRUE(eventually([&] { return given == 2; }));
}

// A client that keeps sending large messages gets one give-back per spacing,
// the rest waiting their turn; stopping does not wait for that turn.
TEST(AllocatorTrim, AFloodWaitsForTheSpacingAndStoppingDoesNot) {
  std::atomic<int> given{0};
  auto stopped = std::chrono::steady_clock::now();
  {
    AllocatorTrim trim(milliseconds(0), std::chrono::hours(1), [&] { ++given; });
    trim.messageEnded(kLarge);
    ASSERT_TRUE(eventually([&] { return given == 1; }));
    for (int i = 0; i < 100; ++i) trim.messageEnded(kLarge);
    std::this_thread::sleep_for(milliseconds(50));
    stopped = std::chrono::steady_clock::now();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
  EXPECT_EQ(given, 1);
}

// Nothing is given back before the burst has settled: the messages still
// ending would free their memory after the walk. Stopping does not wait.
TEST(AllocatorTrim, NothingIsGivenBackBeforeTheBurstSettles) {
  std::atomic<int> given{0};
  auto stopped = std::chrono::steady_clock::now();
  {
    AllocatorTrim trim(std::chrono::hours(1), milliseconds(0), [&] { ++given; });
    for (int i = 0; i < 64; ++i) trim.messageEnded(kLarge);
    std::this_thread::sleep_for(milliseconds(50));
    stopped = std::chrono::steady_clock::now();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
  EXPECT_EQ(given, 0);
}

}  // namespace
}  // namespace nurlo
