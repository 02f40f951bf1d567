#include "mcp/reader_standby.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace nurlo::mcp {
namespace {

using namespace std::chrono_literals;

// Waits, boundedly, for the count to reach `expected`.
bool reaches(const std::atomic<int>& count, int expected) {
  for (int i = 0; i < 2000 && count.load() < expected; ++i) std::this_thread::sleep_for(1ms);
  return count.load() >= expected;
}

TEST(ReaderStandby, AQuickCallKeepsItsReaderAndALongOneHandsReadingOnOnce) {
  ReaderStandby standby;
  std::atomic<int> handedOn{0};
  auto turn = standby.enroll([&] { ++handedOn; });

  // Quick calls: each ends before the standby has seen it run for a moment.
  for (int i = 0; i < 50; ++i) {
    const uint64_t ticket = turn->begin();
    ASSERT_NE(ticket, 0u);
    EXPECT_TRUE(turn->end(ticket)) << i;
  }
  std::this_thread::sleep_for(20 * ReaderStandby::kMoment);
  EXPECT_EQ(handedOn.load(), 0);

  // A long call: another reader is started while it runs, once.
  const uint64_t longCall = turn->begin();
  ASSERT_TRUE(reaches(handedOn, 1));
  std::this_thread::sleep_for(10 * ReaderStandby::kMoment);
  EXPECT_EQ(handedOn.load(), 1);

  // The reader started meanwhile runs calls of its own before the long one
  // ends; the long call's reader then learns that reading moved on, and the
  // new reader's calls are unaffected.
  const uint64_t next = turn->begin();
  EXPECT_FALSE(turn->end(longCall));
  EXPECT_TRUE(turn->end(next));
  EXPECT_EQ(handedOn.load(), 1);
}

TEST(ReaderStandby, WatchesAgainAfterSleepingThroughAQuietSpell) {
  ReaderStandby standby;
  std::atomic<int> handedOn{0};
  auto turn = standby.enroll([&] { ++handedOn; });
  turn->end(turn->begin());
  // Long enough for the standby to stop ticking and sleep.
  std::this_thread::sleep_for(400ms);
  const uint64_t ticket = turn->begin();
  ASSERT_TRUE(reaches(handedOn, 1)) << "a call begun while the standby slept was never watched";
  EXPECT_FALSE(turn->end(ticket));
}

}  // namespace
}  // namespace nurlo::mcp
