#include "capabilities/place_claim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <tuple>

#include "support/worker_pool.h"
#include "testing/default_config_home_test.h"

namespace nurlo {
namespace {

using namespace std::chrono_literals;

TEST(PlaceClaimPlaces, MeetWhenOneIsOrHoldsTheOtherInAnyLetterCase) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"/h/a", "/h/a", true},        {"/h/a", "/h/a/b/c", true},   {"/h/a/b", "/h", true},
      {"/", "/h/a", true},           {"/h/Report", "/h/report/x", true},
      {"/h/a", "/h/ab", false},      {"/h/ab", "/h/a", false},     {"/h/a/b", "/h/a/c", false},
      {"/h/a.txt", "/h/a", false},
  };
  for (const auto& [first, second, meet] : cases) EXPECT_EQ(PlaceClaim::meet(first, second), meet) << first << " " << second;
}

class PlaceClaimTest : public testing::DefaultConfigHomeTest {};

// A copy holds its source and destination: a call elsewhere goes ahead at
// once, one into the source waits until the copy is done.
TEST_F(PlaceClaimTest, OnlyACallWhosePlacesMeetAHeldOneWaits) {
  std::optional<PlaceClaim> copy(std::in_place, std::vector<std::string>{at("tree"), at("copy")});

  std::atomic<bool> elsewhereHeld{false};
  std::thread elsewhere([&] {
    PlaceClaim claim({at("notes/today.txt"), at("treehouse")});
    elsewhereHeld = true;
  });
  std::atomic<bool> insideHeld{false};
  std::thread inside([&] {
    PlaceClaim claim({at("tree/late.txt")});
    insideHeld = true;
  });
  for (auto until = std::chrono::steady_clock::now() + 30s; !elsewhereHeld && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(elsewhereHeld);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(insideHeld) << "a write into the folder being copied went ahead of the copy";

  copy.reset();
  inside.join();
  elsewhere.join();
  EXPECT_TRUE(insideHeld);
}

// With every waiting place of the pool taken, a claim that would have to
// wait is answered busy at once instead of waiting on one of the pool's
// threads, so the pool still has a thread for a call that waits for nothing.
TEST_F(PlaceClaimTest, PastThePoolsWaitingAllowanceAClaimThatMustWaitIsAnsweredBusy) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> waitingBegun;
  std::promise<void> answered;
  std::atomic<int> busy{0};
  std::atomic<int> claimed{0};
  std::optional<PlaceClaim> copy(std::in_place, std::vector<std::string>{at("tree")});
  std::optional<WorkerPool> pool(std::in_place, 2, 1);

  pool->post([&] {
    WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::mayBeLong);
    waitingBegun.set_value();
    released.wait();
  });
  waitingBegun.get_future().wait();
  constexpr int kClaims = 4;  // more than the pool has threads
  for (int claim = 0; claim < kClaims; ++claim) {
    pool->post([&, claim] {
      try {
        PlaceClaim place({at("tree/late-" + std::to_string(claim) + ".txt")});
        ++claimed;
      } catch (const WorkerPool::Busy&) {
        ++busy;
      }
    });
  }
  pool->post([&] { answered.set_value(); });
  const bool answeredSoon = answered.get_future().wait_for(1s) == std::future_status::ready;
  // Every claim answered while the copy still holds its place.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       busy + claimed < kClaims && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
  }

  copy.reset();
  release.set_value();
  pool.reset();
  EXPECT_TRUE(answeredSoon) << "claims waiting their turn held every thread of the pool";
  EXPECT_EQ(busy.load(), kClaims);
  EXPECT_EQ(claimed.load(), 0);
}

}  // namespace
}  // namespace nurlo
