// Finds which process on this machine holds the other end of each loopback
// connection, on a thread of its own, so that no connection waits for it to
// be accepted or served: the connection is served as a client of its own
// meanwhile. The looks waiting are searched for together, at a bounded cost
// whatever other processes hold or however many come; a look that can't be
// queued, or whose process isn't found within that cost, is answered none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "peers/peer_process.h"
#include "support/thread_annotations.h"

namespace nurlo {

class PeerLook {
 public:
  struct Bounds {
    // Looks queued at once; one more is answered none at once.
    size_t waiting = 1024;
    // Reads of one search of every process of the users asked about, for
    // all the looks then waiting together, and of the looks among the
    // processes found lately since the last search ended: the search makes
    // what those may not, `readsOfRecent` of it (and what it leaves) among
    // the processes found lately for the looks it left unfound.
    size_t readsPerSearch = 32 * 1024;
    // Reads of the processes found lately, looked at first for the looks
    // that have just come: for each batch of them, and for all the batches
    // between the end of one search and the end of the next.
    size_t readsOfRecent = 2048;
    size_t readsOfRecentPerSearch = 8 * 1024;
  };
  // The holder's name ("process <pid> <start time>"), or none.
  using Answer = std::function<void(std::optional<std::string> client)>;
  // How holders are found: PeerProcess::findHolders, or a stand-in.
  using Finder = std::function<size_t(std::span<const PeerProcess::Socket> wanted, size_t mostReads,
                                      std::span<const pid_t> among,
                                      const std::function<void(const PeerProcess::Socket&, pid_t)>& found,
                                      const std::function<void()>& between)>;

  static PeerLook& shared();

  explicit PeerLook(Bounds bounds, Finder finder = PeerProcess::findHolders);
  ~PeerLook();
  PeerLook(const PeerLook&) = delete;
  PeerLook& operator=(const PeerLook&) = delete;

  // Looks for the process holding `socket`; `answer` hears of it once, on
  // the look's thread (it must not block). Never waits itself.
  void ask(PeerProcess::Socket socket, Answer answer) EXCLUDES(mutex_);

 private:
  using Clock = std::chrono::steady_clock;
  struct Look {
    PeerProcess::Socket socket;
    Answer answer;
  };

  void run() EXCLUDES(mutex_);
  // The looks just asked: found among the processes found lately, or
  // queued for the next search. While `resting` between searches, the time
  // they take lengthens the rest.
  void takeNewcomers(bool resting) EXCLUDES(mutex_);
  // Searches every process of their users for the queued looks.
  void searchAll() EXCLUDES(mutex_);
  // Answers each of `looks` whose socket `among` (or every process, when
  // empty) holds, within `reads`; the rest are left unanswered. Answers the
  // reads made.
  size_t find(std::vector<Look>& looks, size_t reads, const std::vector<pid_t>& among, bool inBetween);
  void noteFound(pid_t pid);

  const Bounds bounds_;
  const Finder finder_;
  Mutex mutex_;
  std::condition_variable wake_;
  std::deque<Look> fresh_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  // The look thread's own.
  std::vector<Look> queued_;
  std::deque<pid_t> recent_;
  // The reads of looks among the processes found lately since the last
  // search ended, and the processor time this thread had taken by then.
  size_t recentReads_ = 0;
  std::chrono::nanoseconds workedBefore_{};
  Clock::time_point restUntil_{};
  std::thread thread_;
};

}  // namespace nurlo
