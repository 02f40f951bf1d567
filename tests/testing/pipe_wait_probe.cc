/*
 * A thread sits out a two-second grace period, then tries each pipe every 20 ms until told to
 * stop, and finish() joins it before giving its finding.
 */
#include "testing/pipe_wait_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace nurlo::testing {

PipeWaitProbe::PipeWaitProbe(std::vector<std::string> pipes) : pipes_(std::move(pipes)) {
  releaser_ = std::thread([this] {
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + 2s; !done_ && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    for (; !done_; std::this_thread::sleep_for(20ms)) {
      for (const std::string& pipe : pipes_) {
        // With no reader this fails at once instead of blocking.
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          readerWaited_ = true;
          ::close(fd);
        }
      }
    }
  });
}

PipeWaitProbe::~PipeWaitProbe() { finish(); }

bool PipeWaitProbe::finish() {
  done_ = true;
  // The destructor comes here again after an explicit finish(), when nothing is left to join.
  if (releaser_.joinable()) releaser_.join();
  return readerWaited_;
}

}  // namespace nurlo::testing
