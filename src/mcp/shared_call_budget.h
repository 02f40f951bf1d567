// What the bounded connections of one process (its HTTP sessions) share: the
// calls they have at work at once and the bytes of message text their calls
// in flight hold. The calls' bound holds however many connections there are:
// past it a call is refused; a connection past its even share leaves the
// last places to the others, so that a client that opens many sessions
// cannot leave another client's none. A call that steps aside to wait gives
// its place back meanwhile. For the text, each connection may take up to its
// own bound while the whole lasts; once it is taken, a connection still gets
// an even share of it.
#pragma once

#include <cstddef>
#include <memory>

#include "support/thread_annotations.h"

namespace nurlo::mcp {

class SharedCallBudget {
 public:
  struct Bounds {
    size_t runningCalls = 0;
    size_t heldBytes = 0;
  };

  explicit SharedCallBudget(Bounds bounds)
      : bounds_(bounds), calls_{bounds.runningCalls}, bytes_{bounds.heldBytes} {}

  // The HTTP sessions' own: 512 calls at once, and 8 MiB of text.
  static const std::shared_ptr<SharedCallBudget>& process();

  // Whether a connection that has `working` calls at work may start one
  // more, counted when it may.
  bool startCall(size_t working) EXCLUDES(mutex_);
  // One of the connection's calls has ended or stepped aside to wait; it had
  // `working` at work before.
  void endCall(size_t working) EXCLUDES(mutex_);
  // A call that stepped aside is back at work: counted whatever the bound,
  // since it began within it and only finishes now.
  void resumeCall(size_t working) EXCLUDES(mutex_);
  // Calls at work now, for tests.
  size_t callsAtWork() EXCLUDES(mutex_);

  // Whether a connection that holds `held` bytes of text may hold `bytes`
  // more, counted when it may.
  bool holdBytes(size_t held, size_t bytes) EXCLUDES(mutex_);
  // The connection gives back `bytes` of the `held` it had.
  void releaseBytes(size_t held, size_t bytes) EXCLUDES(mutex_);

  const Bounds& bounds() const { return bounds_; }

 private:
  struct Share {
    size_t whole;
    size_t used = 0;
    size_t holders = 0;  // connections holding some
  };
  // Takes `amount` for a connection that holds `own`, when the whole has
  // room for it or the connection stays within its even share (and the
  // whole within twice its size).
  static bool take(Share& share, size_t own, size_t amount);
  static void give(Share& share, size_t own, size_t amount);

  const Bounds bounds_;
  Mutex mutex_;
  Share calls_ GUARDED_BY(mutex_);
  Share bytes_ GUARDED_BY(mutex_);
};

}  // namespace nurlo::mcp
