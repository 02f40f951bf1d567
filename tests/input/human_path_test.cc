/*
 * Pins down the geometry and timing of HumanPath, a curved pointer stroke that may land past its
 * target and then settle onto it. The constructor fixes the durations and the curve from distance,
 * speed and random draws; pointAt and sampled then only read them. FixedRandom replaces chance, so
 * that exact values can be expected.
 */
#include "input/human_path.h"

#include <cmath>

#include <gtest/gtest.h>

#include "testing/fixed_random.h"

namespace nurlo::testing {
namespace {

TEST(HumanPath, ShortPathLastsItsFloorAndSamplesNineteenPoints) {
  FixedRandom random;
  HumanPath path({100, 100}, {105, 100}, 1, random);
  EXPECT_DOUBLE_EQ(path.duration, 0.14);
  EXPECT_EQ(path.settleDuration, 0);
  auto points = path.sampled(0.008);
  // 0.14 / 0.008 is 17.5, rounded up to 18 steps; the starting point makes it 19.
  ASSERT_EQ(points.size(), 19u);
  EXPECT_EQ(points.back(), (Point{105, 100}));
}

TEST(HumanPath, SettlesOnlyAboveOneHundredFortyPoints) {
  FixedRandom random(1.0);  // the largest overshoot along the line
  HumanPath exact({0, 0}, {140, 0}, 1, random);
  EXPECT_EQ(exact.settleDuration, 0);
  EXPECT_EQ(exact.ballisticEnd, (Point{140, 0}));

  HumanPath longer({0, 0}, {140.001, 0}, 1, random);
  EXPECT_NEAR(longer.settleDuration, 0.3 * longer.duration, 1e-12);
  EXPECT_NEAR(longer.settleDuration, 0.112, 0.001);
  // With the fraction at 1.0 the landing point is 11 points too far along the line and 3.5 to its
  // side.
  EXPECT_NEAR(longer.ballisticEnd.x, 140.001 + 11, 1e-9);  // lands past the target
  EXPECT_NEAR(longer.ballisticEnd.y, 3.5, 1e-9);
  // The settle runs from where the stroke landed straight onto the target.
  EXPECT_EQ(longer.pointAt(longer.duration), longer.ballisticEnd);
}

TEST(HumanPath, EndsExactlyOnTargetAndStartsAtStart) {
  for (double fraction : {0.0, 0.37, 1.0}) {
    // The second argument flips for 1.0, so both sides of the bow are covered.
    FixedRandom random(fraction, fraction > 0.5);
    HumanPath path({12.5, 700}, {1033.25, 41.75}, 1, random);
    EXPECT_EQ(path.pointAt(path.totalDuration()), (Point{1033.25, 41.75}));
    // Times outside the path are held to its ends, so a late or negative time still gives a valid
    // point.
    EXPECT_EQ(path.pointAt(1e9), (Point{1033.25, 41.75}));
    EXPECT_EQ(path.pointAt(-0.5), (Point{12.5, 700}));
    EXPECT_EQ(path.pointAt(0), (Point{12.5, 700}));
    auto samples = path.sampled(0.008);
    EXPECT_EQ(samples.back(), (Point{1033.25, 41.75}));
    EXPECT_EQ(samples.size(), static_cast<size_t>(std::ceil(path.totalDuration() / 0.008)) + 1);
  }
}

TEST(HumanPath, DurationsFollowTheDistance) {
  FixedRandom random;
  EXPECT_NEAR(HumanPath({0, 0}, {100, 0}, 1, random).duration, 0.327, 0.001);
  EXPECT_NEAR(HumanPath({0, 0}, {1000, 0}, 1, random).duration, 0.673, 0.001);
  // The formula below would give about 1.165 s for this distance, so the cap of 1.05 s applies.
  // The settle has its own cap: 0.3 * 0.673 is 0.202 s, cut to 0.17.
  EXPECT_DOUBLE_EQ(HumanPath({0, 0}, {20000, 0}, 1, random).duration, 1.05);
  EXPECT_DOUBLE_EQ(HumanPath({0, 0}, {1000, 0}, 1, random).settleDuration, 0.17);
  // A speed of 0 or below counts as 0.1: ten times slower, still capped.
  EXPECT_DOUBLE_EQ(HumanPath({0, 0}, {100, 0}, 0, random).duration, 1.05);
  EXPECT_NEAR(HumanPath({0, 0}, {20, 0}, -3, random).duration,
              std::min(1.05, (0.075 + 0.115 * std::log2(20.0 / 28 + 1)) / 0.1), 1e-12);
}

TEST(HumanPath, BowsToOneSideAndTremblesWithinItsAmplitude) {
  FixedRandom heads(0.5, true);
  FixedRandom tails(0.5, false);
  HumanPath up({0, 0}, {400, 0}, 1, heads);
  HumanPath down({0, 0}, {400, 0}, 1, tails);
  EXPECT_LT(up.c1.y * down.c1.y, 0);  // the coin picks the side
  EXPECT_NEAR(std::abs(up.c1.y), 0.9 * 0.065 * 400, 1e-9);
  EXPECT_NEAR(std::abs(up.c2.y), 0.5 * 0.065 * 400, 1e-9);
  // 400 / 900 + 0.45 is about 0.894. The constant 0.45 is what remains at distance zero, hence the
  // bound used below.
  EXPECT_NEAR(up.tremorAmplitude, 400.0 / 900 + 0.45, 1e-12);

  // Start equal to end: no bow, a wander of at most 0.45 points, then the end.
  HumanPath still({50, 60}, {50, 60}, 1, heads);
  EXPECT_EQ(still.c1, (Point{50, 60}));
  EXPECT_EQ(still.c2, (Point{50, 60}));
  // Stops short of 0.14, the shortest duration, because the tremor is gone at the end itself.
  for (double t = 0; t < 0.14; t += 0.004) {
    Point p = still.pointAt(t);
    EXPECT_LE(std::abs(p.x - 50), 0.45 + 1e-9);
    EXPECT_LE(std::abs(p.y - 60), 0.45 + 1e-9);
  }
  EXPECT_EQ(still.pointAt(0.14), (Point{50, 60}));
}

}  // namespace
}  // namespace nurlo::testing
