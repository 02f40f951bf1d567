// A random source that always answers the same place in every interval, so
// paths and pauses come out the same on every run.
#pragma once

#include <cmath>

#include "input/random_source.h"

namespace nurlo::testing {

struct FixedRandom final : RandomSource {
  double fraction = 0.5;  // 0 gives every interval's low end, 1 its high end
  bool heads = false;

  explicit FixedRandom(double where = 0.5, bool coinHeads = false) : fraction(where), heads(coinHeads) {}
  double uniform(double low, double high) override { return low + (high - low) * fraction; }
  int64_t uniformWhole(int64_t low, int64_t high) override {
    return low + static_cast<int64_t>(std::llround(static_cast<double>(high - low) * fraction));
  }
  bool coin() override { return heads; }
};

}  // namespace nurlo::testing
