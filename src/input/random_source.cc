/*
 * Supplies the process-wide random source, one 64-bit Mersenne Twister seeded from
 * std::random_device. Each draw locks the same mutex, because drawing changes the engine's state.
 */
#include "input/random_source.h"

#include <cmath>
#include <limits>
#include <random>

#include "support/thread_annotations.h"

namespace nurlo {
namespace {

class SystemRandomSource final : public RandomSource {
 public:
  SystemRandomSource() : engine_(std::random_device{}()) {}

  double uniform(double low, double high) override {
    // An empty or reversed range, or a NaN bound, yields low without drawing or locking.
    if (!(high > low)) return low;
    MutexLock lock(mutex_);
    // The upper bound is included, as the draws' intervals are closed.
    std::uniform_real_distribution<double> draw(low, std::nextafter(high, std::numeric_limits<double>::max()));
    // The widened range could round to a value just past high, so the result is capped.
    return std::min(draw(engine_), high);
  }

  int64_t uniformWhole(int64_t low, int64_t high) override {
    if (high <= low) return low;
    MutexLock lock(mutex_);
    return std::uniform_int_distribution<int64_t>(low, high)(engine_);
  }

  bool coin() override {
    MutexLock lock(mutex_);
    return std::bernoulli_distribution(0.5)(engine_);
  }

 private:
  Mutex mutex_;
  std::mt19937_64 engine_ GUARDED_BY(mutex_);
};

}  // namespace

RandomSource& RandomSource::system() {
  // Built on first use; C++ makes that initialisation thread-safe.
  static SystemRandomSource source;
  return source;
}

}  // namespace nurlo
