#include "capabilities/place_claim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <tuple>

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

}  // namespace
}  // namespace nurlo
