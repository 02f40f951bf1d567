// A second process for tests of what processes share through files: the
// child runs a function and exits with its result; simple one-byte signals
// travel both ways so each side can wait for the other's step.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace nurlo::testing {

class ForkedChild {
 public:
  // The body gets this object to signal and wait; its result is the child's
  // exit status. The child never returns into the test framework.
  explicit ForkedChild(std::function<int(ForkedChild&)> body);
  ~ForkedChild();  // kills a child that is still running
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // From the parent to the child or back, depending on who calls.
  void signal();
  // Waits for the other side's signal; false when it exited instead.
  bool waitForSignal();
  // Whether the other side signalled (or exited) within `timeout`; the
  // signal is taken when it did.
  bool signalledWithin(std::chrono::milliseconds timeout);

  // In the child: closes every descriptor it inherited but the standard
  // three and its own signals, so that it holds as few as a process just
  // started.
  void closeInheritedDescriptors();

  // The child's exit status, or -1 when it was killed by a signal.
  int join();

  // The child's id until it is joined.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool inChild_ = false;
  int toChild_[2] = {-1, -1};
  int toParent_[2] = {-1, -1};
};

}  // namespace nurlo::testing
