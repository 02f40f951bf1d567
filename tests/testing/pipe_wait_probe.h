// Tells whether code under test ever waited to read one of the given pipes.
// Opening a pipe for writing without waiting succeeds only while a reader
// waits on it, so a writer that keeps trying (after a grace period, to give
// the code its chance to wait) both notices a waiting reader and lets it go,
// and the test ends either way.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace nurlo::testing {

class PipeWaitProbe {
 public:
  explicit PipeWaitProbe(std::vector<std::string> pipes);
  ~PipeWaitProbe();
  PipeWaitProbe(const PipeWaitProbe&) = delete;
  PipeWaitProbe& operator=(const PipeWaitProbe&) = delete;

  // Stops probing; whether a reader was found waiting on any pipe.
  bool finish();

 private:
  std::vector<std::string> pipes_;
  std::atomic<bool> done_{false};
  std::atomic<bool> readerWaited_{false};
  std::thread releaser_;
};

}  // namespace nurlo::testing
