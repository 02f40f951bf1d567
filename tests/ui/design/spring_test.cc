#include "ui/design/spring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nurlo::ui {
namespace {

TEST(Spring, StartsAtRestOvershootsSlightlyAndSettles) {
  const Spring spring;
  EXPECT_EQ(spring.value(0), 0);
  EXPECT_LT(spring.value(0.001), 2e-4);  // starts at rest: x grows as t², no velocity at t = 0
  EXPECT_NEAR(spring.value(0.05), 0.2130, 1e-4);
  double peak = 0;
  for (double t = 0; t < 1; t += 0.001) peak = std::max(peak, spring.value(t));
  EXPECT_GT(peak, 1.0);
  EXPECT_LT(peak, 1.01);  // damping 0.86 barely overshoots
  EXPECT_NEAR(spring.settleTime(), 0.56, 0.02);
  for (double t = spring.settleTime(); t < 2; t += 0.01) EXPECT_NEAR(spring.value(t), 1, 0.001);
}

}  // namespace
}  // namespace nurlo::ui
