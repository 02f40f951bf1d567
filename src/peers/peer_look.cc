#include "peers/peer_look.h"

#include <time.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "support/escaped_failure.h"

namespace nurlo {
namespace {

// Processes found lately, looked at first: a client that opens connection
// after connection is found among its own descriptors. Each is read only a
// slice at a time like any other, so one holding many costs the others'
// looks no more than its slices.
constexpr size_t kRecentProcesses = 16;

// The processor time the calling thread has taken.
std::chrono::nanoseconds threadTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

PeerLook& PeerLook::shared() {
  static auto* look = new PeerLook(Bounds{});
  return *look;
}

PeerLook::PeerLook(Bounds bounds, Finder finder) : bounds_(bounds), finder_(std::move(finder)) {
  thread_ = std::thread([this] { run(); });
}

PeerLook::~PeerLook() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::deque<Look> fresh;
  {
    MutexLock lock(mutex_);
    fresh.swap(fresh_);
  }
  for (auto& look : fresh) look.answer(std::nullopt);
  for (auto& look : queued_) look.answer(std::nullopt);
}

void PeerLook::ask(PeerProcess::Socket socket, Answer answer) {
  {
    MutexLock lock(mutex_);
    if (!stopping_ && fresh_.size() < bounds_.waiting) {
      fresh_.push_back(Look{socket, std::move(answer)});
      wake_.notify_one();
      return;
    }
  }
  answer(std::nullopt);
}

void PeerLook::run() {
  workedBefore_ = threadTime();
  for (;;) {
    {
      MutexLock lock(mutex_);
      auto ready = [&] {
        mutex_.assertHeld();
        return stopping_ || !fresh_.empty() || (!queued_.empty() && Clock::now() >= restUntil_);
      };
      if (queued_.empty()) wake_.wait(lock.forWait(), ready);
      else wake_.wait_until(lock.forWait(), restUntil_, ready);
      if (stopping_) return;
    }
    try {
      takeNewcomers(Clock::now() < restUntil_);
      if (!queued_.empty() && Clock::now() >= restUntil_) searchAll();
    } catch (...) {
      EscapedFailure::report("looking for a local client's process");
    }
  }
}

void PeerLook::takeNewcomers(bool resting) {
  std::vector<Look> newcomers;
  {
    MutexLock lock(mutex_);
    newcomers.assign(std::make_move_iterator(fresh_.begin()), std::make_move_iterator(fresh_.end()));
    fresh_.clear();
  }
  if (newcomers.empty()) return;
  // Newcomers that keep coming cost the reads left to the processes found
  // lately until the next search ends; past those they wait for it.
  const size_t reads =
      std::min(bounds_.readsOfRecent, bounds_.readsOfRecentPerSearch - std::min(recentReads_, bounds_.readsOfRecentPerSearch));
  if (!recent_.empty() && reads > 0) {
    const auto working = threadTime();
    recentReads_ += find(newcomers, reads, std::vector<pid_t>(recent_.begin(), recent_.end()), true);
    // Work done while resting is matched by as much rest again, there and
    // then, and not counted a second time at the next search's end: else
    // looks that come between searches would have the look work more than
    // half the time.
    if (resting) {
      const auto took = threadTime() - working;
      restUntil_ += 2 * took;
      workedBefore_ += took;
    }
  }
  for (auto& look : newcomers) {
    if (!look.answer) continue;
    if (queued_.size() < bounds_.waiting) queued_.push_back(std::move(look));
    else look.answer(std::nullopt);
  }
}

void PeerLook::searchAll() {
  std::vector<Look> looks = std::exchange(queued_, {});
  const size_t searchReads = bounds_.readsPerSearch - std::min(bounds_.readsOfRecentPerSearch, bounds_.readsPerSearch);
  const size_t afterReads = std::min(bounds_.readsOfRecent, searchReads);
  const size_t made = find(looks, searchReads - afterReads, {}, false);
  // A client that opens connection after connection holds all but the first
  // few of their sockets past the descriptors the search reads of each
  // process in its first turns: once the search has found it for one, it is
  // read on for the others among the processes found lately, with what the
  // search left of its reads.
  const bool unfound = std::ranges::any_of(looks, [](const Look& look) { return bool(look.answer); });
  if (unfound && !recent_.empty()) {
    find(looks, searchReads - std::min(made, searchReads), std::vector<pid_t>(recent_.begin(), recent_.end()), true);
  }
  for (auto& look : looks) {
    if (look.answer) look.answer(std::nullopt);
  }
  // The next search waits as long as this one and the looks since the last
  // took of the processor, so that clients which keep connecting while
  // holding many descriptors keep the look to half a core at most; on a busy
  // machine the time they took of the clock is longer, and resting that long
  // would only keep newcomers waiting. Newcomers are still looked for among
  // the processes found lately meanwhile, within what is left them.
  const auto worked = threadTime();
  restUntil_ = Clock::now() + (worked - workedBefore_);
  workedBefore_ = worked;
  recentReads_ = 0;
}

size_t PeerLook::find(std::vector<Look>& looks, size_t reads, const std::vector<pid_t>& among, bool inBetween) {
  std::vector<PeerProcess::Socket> sockets;
  std::unordered_map<uint64_t, size_t> lookOf;
  for (size_t i = 0; i < looks.size(); ++i) {
    sockets.push_back(looks[i].socket);
    lookOf.emplace(looks[i].socket.inode, i);
  }
  auto found = [&](const PeerProcess::Socket& socket, pid_t pid) {
    auto which = lookOf.find(socket.inode);
    if (which == lookOf.end()) return;
    auto answer = std::exchange(looks[which->second].answer, nullptr);
    if (!answer) return;
    auto name = PeerProcess::nameOf(pid);
    if (name) noteFound(pid);
    answer(std::move(name));
  };
  // A search of every process lets the looks that come meanwhile be
  // answered from the processes found lately as it goes.
  std::function<void()> between;
  if (!inBetween) between = [this] { takeNewcomers(false); };
  return finder_(sockets, reads, among, found, between);
}

void PeerLook::noteFound(pid_t pid) {
  std::erase(recent_, pid);
  recent_.push_front(pid);
  if (recent_.size() > kRecentProcesses) recent_.pop_back();
}

}  // namespace nurlo
