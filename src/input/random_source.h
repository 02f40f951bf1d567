// Where the input layer's randomness comes from: the bow and overshoot of a
// pointer path, the pauses of a human click. Tests put in their own source
// to pin the draws.
#pragma once

#include <cstdint>

namespace nurlo {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Uniform over the closed interval [low, high].
  virtual double uniform(double low, double high) = 0;
  virtual int64_t uniformWhole(int64_t low, int64_t high) = 0;
  virtual bool coin() = 0;

  // The process's source: seeded from the system, not reproducible, safe to
  // share between threads.
  static RandomSource& system();
};

}  // namespace nurlo
