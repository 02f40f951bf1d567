// What the bounded connections of one process (its HTTP sessions) share: the
// calls they have at work at once and the bytes of message text their calls
// in flight hold. The calls are shared out among the clients that make them,
// whatever sessions they use: once every place is taken, a client below its
// even share may take a few more, and one with at most one at work (whose
// answer may be on its way out) always one more, so
// that a client that opens many sessions, or keeps sending calls that are
// refused, cannot leave another client's none. A call whose client isn't
// known takes a place only while one is free. A call that steps aside to
// wait gives its place back meanwhile. For the text, each connection may take
// up to its own bound while the whole lasts; once it is taken, a connection
// still gets an even share of it.
#pragma once

#include <cstddef>
#include <memory>

#include <string>

#include "support/client_shares.h"
#include "support/thread_annotations.h"

namespace nurlo::mcp {

class SharedCallBudget {
 public:
  struct Bounds {
    size_t runningCalls = 0;
    size_t heldBytes = 0;
  };

  explicit SharedCallBudget(Bounds bounds)
      : bounds_(bounds),
        calls_(bounds.runningCalls, bounds.runningCalls + bounds.runningCalls / 8, true),
        bytes_{bounds.heldBytes} {}

  // The HTTP sessions' own: 512 calls at once, and 8 MiB of text.
  static const std::shared_ptr<SharedCallBudget>& process();

  // Whether `client` (empty: not known) may start one more call, counted
  // when it may.
  bool startCall(const std::string& client) EXCLUDES(mutex_);
  // One of the client's calls has ended or stepped aside to wait.
  void endCall(const std::string& client) EXCLUDES(mutex_);
  // A call that stepped aside is back at work: counted whatever the bound,
  // since it began within it and only finishes now.
  void resumeCall(const std::string& client) EXCLUDES(mutex_);
  // A call of `to` goes on in the place a call of `from` held, as a call
  // queued behind its session's own takes the place of the one that ended.
  void passCall(const std::string& from, const std::string& to) EXCLUDES(mutex_);
  // Calls at work now, and those of one client, for tests and refusals.
  size_t callsAtWork() EXCLUDES(mutex_);
  size_t callsOf(const std::string& client) EXCLUDES(mutex_);
  // Why `client` may start no more now, in a few words.
  std::string whyRefused(const std::string& client) EXCLUDES(mutex_);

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
  ClientShares calls_ GUARDED_BY(mutex_);
  Share bytes_ GUARDED_BY(mutex_);
};

}  // namespace nurlo::mcp
