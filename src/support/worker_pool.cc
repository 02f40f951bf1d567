#include "support/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "support/escaped_failure.h"

namespace nurlo {

namespace {

// Enough for the tool calls of every client that run at once; the calls
// that wait step aside and take none of these.
constexpr size_t kToolCallThreads = 64;
// The calls that may wait beside them, whatever the number of clients: one
// more that would wait long is answered at once that the server is busy.
constexpr size_t kWaitingToolCalls = 1024;
// The questions that may wait for the user's answer beside them: many more
// than a person answers at once, and than the HTTP host lets its clients ask
// together, so that only a process serving one client (over stdio) meets it.
constexpr size_t kQuestions = 256;

// What an owner has used of the threads fades by half in this time: what
// it used a minute ago hardly counts against it now.
constexpr double kHalfLifeSeconds = 10;
// Owners are forgotten once they have no job and their use has faded below
// this, looked for at most this often.
constexpr double kForgottenBelowSeconds = 0.001;
constexpr auto kForgetEvery = std::chrono::seconds(5);

// The pool whose thread this is, and whether its job is waiting now.
thread_local WorkerPool* currentPool = nullptr;
thread_local bool insideWaiting = false;
// The job at work on this thread, as its pool counts it (opaque here).
thread_local void* currentRunning = nullptr;
// The steps of the job on this thread: whom it tells when it steps aside.
thread_local WorkerPool::JobSteps* currentJob = nullptr;

}  // namespace

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = [] {
    auto* made = new WorkerPool(kToolCallThreads, kWaitingToolCalls, kQuestions);
    made->lasting_ = true;
    return made;
  }();
  return *pool;
}

WorkerPool::WorkerPool(size_t maxThreads, size_t maxWaiting, size_t maxQuestions)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads),
      maxWaiting_(maxWaiting),
      maxQuestions_(maxQuestions),
      mostPerOwner_(std::max<size_t>(1, maxThreads_ - maxThreads_ / 4)),
      mostLongWalks_(std::max<size_t>(1, maxThreads_ / 4)),
      mostWalksPerOwner_(std::max<size_t>(1, mostLongWalks_ - mostLongWalks_ / 4)),
      forgotAt_(Clock::now()) {}

WorkerPool::~WorkerPool() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  available_.notify_all();
  // A thread may leave as surplus meanwhile: every one is in one list or the other.
  for (;;) {
    std::vector<std::thread> ending;
    {
      MutexLock lock(mutex_);
      ending = std::move(threads_);
      threads_.clear();
      for (auto& thread : finished_) ending.push_back(std::move(thread));
      finished_.clear();
    }
    if (ending.empty()) return;
    for (auto& thread : ending) thread.join();
  }
}

size_t WorkerPool::threadCount() {
  MutexLock lock(mutex_);
  return threads_.size();
}

bool WorkerPool::mayStart(const Turns& turns, Lane lane) const {
  if (stopping_) return true;
  if (turns.owner != nullptr && turns.running >= mostPerOwner_) return false;
  if (lane != Lane::longWalk) return true;
  return laneRunning_[static_cast<size_t>(Lane::longWalk)] < mostLongWalks_ &&
         (turns.owner == nullptr || turns.walking < mostWalksPerOwner_);
}

size_t WorkerPool::startable() const {
  if (queued_ == 0) return 0;
  const size_t walkRoom = stopping_ ? SIZE_MAX : mostLongWalks_ - std::min(mostLongWalks_, laneRunning_[1]);
  size_t any = 0, walks = 0;
  for (const auto& [owner, turns] : owners_) {
    const bool unbounded = owner == nullptr || stopping_;
    const size_t room = unbounded ? SIZE_MAX : mostPerOwner_ - std::min(mostPerOwner_, turns.running);
    const size_t walking = unbounded ? SIZE_MAX : mostWalksPerOwner_ - std::min(mostWalksPerOwner_, turns.walking);
    const size_t light = std::min(turns.queued[0].size(), room);
    any += light;
    walks += std::min({turns.queued[1].size(), room - light, walking});
  }
  return any + std::min(walks, walkRoom);
}

bool WorkerPool::startThreadIfNeeded() {
  if (atBound() || startable() <= idle_) return true;
  try {
    threads_.emplace_back([this] { work(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void WorkerPool::joinFinished() {
  std::vector<std::thread> finished;
  {
    MutexLock lock(mutex_);
    if (finished_.empty()) return;
    finished.swap(finished_);
  }
  for (auto& thread : finished) thread.join();
}

void WorkerPool::enqueue(std::function<void()> job, const std::shared_ptr<const Owner>& owner, Lane lane,
                         std::shared_ptr<Unsettled> whose) {
  Turns& turns = owners_[owner.get()];
  if (!turns.owner) turns.owner = owner;
  if (whose && std::ranges::find(whose->postedUnder_, owner.get()) == whose->postedUnder_.end()) {
    whose->postedUnder_.push_back(owner.get());
  }
  turns.queued[static_cast<size_t>(lane)].push_back(Job{std::move(job), ++posted_, std::move(whose)});
  ++queued_;
}

void WorkerPool::Unsettled::settle(std::shared_ptr<const Owner> owner) {
  WorkerPool* pool;
  {
    MutexLock lock(mutex_);
    if (owner_ || !owner) return;
    owner_ = owner;
    pool = pool_;
  }
  // Posted to no pool yet, its jobs go to their owner as they come.
  if (pool != nullptr) pool->settle(*this, owner);
}

void WorkerPool::settle(Unsettled& whose, const std::shared_ptr<const Owner>& owner) {
  {
    MutexLock lock(mutex_);
    Turns& to = owners_[owner.get()];
    if (!to.owner) to.owner = owner;
    const Clock::time_point now = Clock::now();
    if (to.usedAt == Clock::time_point()) to.usedAt = now;
    for (const Owner* under : std::exchange(whose.postedUnder_, {})) {
      auto from = owners_.find(under);
      if (from == owners_.end() || &from->second == &to) continue;
      for (size_t lane = 0; lane < kLanes; ++lane) {
        auto& queued = from->second.queued[lane];
        auto& into = to.queued[lane];
        for (auto job = queued.begin(); job != queued.end();) {
          if (job->whose.get() != &whose) {
            ++job;
            continue;
          }
          // Among the owner's own in the order they were posted.
          job->whose.reset();
          auto at = std::ranges::upper_bound(into, job->order, {}, &Job::order);
          into.insert(at, std::move(*job));
          job = queued.erase(job);
        }
      }
    }
    // Those at work count as its owner's from now on, against its share.
    // A loop, not erase_if: the lock analysis can't see into a lambda.
    for (auto at = unsettled_.begin(); at != unsettled_.end();) {
      Running* running = *at;
      if (running->whose.get() != &whose) {
        ++at;
        continue;
      }
      at = unsettled_.erase(at);
      running->whose.reset();
      Turns& from = *running->turns;
      if (&from == &to) continue;
      charge(*running, now);
      if (running->atWork) {
        countRunning(from, -1, running->settled);
        countRunning(to, +1, true);
        running->settled = true;
        if (running->lane == Lane::longWalk) {
          --from.walking;
          ++to.walking;
        }
      }
      --from.taken;
      ++to.taken;
      running->turns = &to;
    }
    // Its share may now hold back what was to start, or its past-share
    // threads make room for another owner's job.
    startThreadIfNeeded();
  }
  available_.notify_all();
}

void WorkerPool::countRunning(Turns& turns, int change, bool settled) {
  const auto beyond = [&] {
    return turns.owner == nullptr ? 0 : turns.running - std::min(turns.running, mostPerOwner_ + turns.settled);
  };
  beyondShares_ -= beyond();
  turns.running = change > 0 ? turns.running + 1 : turns.running - 1;
  if (settled) turns.settled = change > 0 ? turns.settled + 1 : turns.settled - 1;
  beyondShares_ += beyond();
}

void WorkerPool::charge(Running& running, Clock::time_point now) {
  Turns& turns = *running.turns;
  const double faded = std::chrono::duration<double>(now - turns.usedAt).count();
  turns.used = turns.used * std::exp2(-std::max(0.0, faded) / kHalfLifeSeconds) +
               std::chrono::duration<double>(now - running.since).count();
  turns.usedAt = now;
  running.since = now;
}

void WorkerPool::forgetIdleOwners(Clock::time_point now) {
  if (now - forgotAt_ < kForgetEvery) return;
  forgotAt_ = now;
  std::erase_if(owners_, [&](const auto& entry) {
    const Turns& turns = entry.second;
    if (turns.taken > 0 || !turns.queued[0].empty() || !turns.queued[1].empty()) return false;
    const double faded = std::chrono::duration<double>(now - turns.usedAt).count();
    return turns.used * std::exp2(-faded / kHalfLifeSeconds) < kForgottenBelowSeconds;
  });
}

std::optional<std::pair<WorkerPool::Job, WorkerPool::Running>> WorkerPool::takeJob() {
  const Clock::time_point now = Clock::now();
  // The long walks' places shared out evenly among the owners that walk or
  // wait to.
  size_t walkers = 0;
  for (const auto& [owner, turns] : owners_) {
    if (turns.walking > 0 || !turns.queued[1].empty()) ++walkers;
  }
  const size_t walkShare = std::max<size_t>(1, mostLongWalks_ / std::max<size_t>(1, walkers));
  Turns* best = nullptr;
  size_t bestLane = 0;
  std::tuple<bool, size_t, double, uint64_t> bestRank{};
  for (auto& [owner, turns] : owners_) {
    const double faded = std::chrono::duration<double>(now - turns.usedAt).count();
    const double used = turns.used * std::exp2(-faded / kHalfLifeSeconds);
    for (size_t lane = 0; lane < kLanes; ++lane) {
      if (turns.queued[lane].empty() || !mayStart(turns, static_cast<Lane>(lane))) continue;
      // A walk of an owner that holds its even share of the places already
      // waits behind every other job.
      const bool pastShare = static_cast<Lane>(lane) == Lane::longWalk && turns.walking >= walkShare;
      std::tuple<bool, size_t, double, uint64_t> rank{pastShare, turns.running, used,
                                                      turns.queued[lane].front().order};
      if (!best || rank < bestRank) {
        best = &turns;
        bestLane = lane;
        bestRank = rank;
      }
    }
  }
  if (!best) return std::nullopt;
  Job job = std::move(best->queued[bestLane].front());
  best->queued[bestLane].pop_front();
  --queued_;
  countRunning(*best, +1);
  if (static_cast<Lane>(bestLane) == Lane::longWalk) ++best->walking;
  ++best->taken;
  ++laneRunning_[bestLane];
  if (best->usedAt == Clock::time_point()) best->usedAt = now;
  Running running{best, static_cast<Lane>(bestLane), now, std::move(job.whose)};
  return std::pair{std::move(job), std::move(running)};
}

void WorkerPool::post(std::function<void()> job, std::shared_ptr<const Owner> owner, Lane lane,
                      std::shared_ptr<Unsettled> whose) {
  {
    MutexLock lock(mutex_);
    if (whose) {
      MutexLock unsettled(whose->mutex_);
      whose->pool_ = this;
      // Settled meanwhile: its owner is known.
      if (whose->owner_) {
        owner = whose->owner_;
        whose.reset();
      }
    }
    enqueue(std::move(job), owner, lane, std::move(whose));
    // Queued jobs that may start are matched against idle threads: one more
    // such job than idle threads needs a thread, while the bound allows.
    if (!startThreadIfNeeded() && threads_.empty()) {
      // The job just queued is the owner's last of its lane.
      Turns& turns = owners_[owner.get()];
      turns.queued[static_cast<size_t>(lane)].pop_back();
      --queued_;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "no thread for the worker pool");
    }
    // Otherwise the running threads take it in turn.
  }
  available_.notify_one();
  joinFinished();
}

bool WorkerPool::tryPost(std::function<void()> job) {
  {
    MutexLock lock(mutex_);
    // Every queued job already has an idle thread of its own waiting for it.
    if (queued_ >= idle_) {
      if (atBound()) return false;
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    enqueue(std::move(job), nullptr, Lane::any);
  }
  available_.notify_one();
  joinFinished();
  return true;
}

void WorkerPool::work() {
  currentPool = this;
  MutexLock lock(mutex_);
  for (;;) {
    ++idle_;
    std::optional<std::pair<Job, Running>> next;
    for (;;) {
      if (surplus() && !stopping_) break;
      if (queued_ > 0 && (next = takeJob())) break;
      if (stopping_ && queued_ == 0) break;
      available_.wait(lock.forWait());
    }
    --idle_;
    if (!next) {
      // More threads run jobs than the bound allows, now that a waiting job
      // has gone back to work: this one leaves, and its place with it.
      if (!stopping_) {
        auto self = std::ranges::find(threads_, std::this_thread::get_id(), &std::thread::get_id);
        if (self != threads_.end()) {
          // A pool that outlives the process has nobody to join its leavers
          // once posts stop coming (a worker's last calls ending as it
          // exits): they go on their own. Another's are joined by the next
          // post, or by its destructor, since they still touch its lock.
          if (lasting_) {
            self->detach();
          } else {
            finished_.push_back(std::move(*self));
          }
          threads_.erase(self);
        }
      }
      return;  // or stopping, and nothing is left
    }
    Running running = std::move(next->second);
    std::function<void()> job = std::move(next->first.run);
    next.reset();
    currentRunning = &running;
    if (running.whose) unsettled_.push_back(&running);
    lock.unlock();
    try {
      job();
    } catch (...) {
      EscapedFailure::report("a worker thread");
    }
    job = nullptr;  // what it captured goes now, not under the lock
    lock.lock();
    currentRunning = nullptr;
    if (running.whose) std::erase(unsettled_, &running);
    const Clock::time_point now = Clock::now();
    charge(running, now);
    countRunning(*running.turns, -1, running.settled);
    if (running.lane == Lane::longWalk) --running.turns->walking;
    --running.turns->taken;
    --laneRunning_[static_cast<size_t>(running.lane)];
    forgetIdleOwners(now);
    // Its end may let a job start that its owner's or its lane's share held
    // back, beside the one this thread takes next.
    if (queued_ > 1 && idle_ > 0) available_.notify_one();
  }
}

WorkerPool::Waiting::Waiting(Length length, Clock::duration pause) {
  WorkerPool* pool = currentPool;
  if (pool == nullptr || insideWaiting) return;
  JobSteps* job = currentJob;
  Steps* steps = job != nullptr ? &job->steps_ : nullptr;
  // Stopped where it has got to rather than thrown out of a pause (a key or
  // a button may be down): each pause from then on answers as a stopped
  // one, and the job winds down on its own, saying how far it got.
  const auto stop = [&](std::string words) {
    job->stoppedFor_ = words;
    refused_ = true;
    steps->pausingRefused(std::move(words));
  };
  if (length == Length::shortPause && job != nullptr) {
    if (job->stoppedFor_) {
      refused_ = true;
      return;
    }
    // Pauses that pass a moment are a wait however short each is: the job
    // counts as waiting long from the pause that takes it past the moment
    // (one long pause from its start) until it ends.
    if (!job->pausing_ && job->paused_ + pause >= kMoment) {
      if (auto refusal = steps->beginPausing()) {
        stop(std::move(*refusal));
        return;
      }
      job->pausing_ = true;
    }
    pauseBegan_ = Clock::now();
  }
  const bool pausing = job != nullptr && job->pausing_;
  // The job's owner may bound its own long waits, whatever room the pool
  // has; a job whose pauses count already holds the place one would take.
  // It is asked once the thread has stepped aside: finding out whose the
  // wait is may itself take a while, and meanwhile the thread's place goes
  // to the jobs queued behind it.
  Steps* owner = length == Length::question || (length == Length::mayBeLong && !pausing) ? steps : nullptr;
  const bool question = length == Length::question;
  // A pause not counted as a wait steps aside only while the waits have
  // room, and takes none of their places: calls that have only begun to
  // pause, however many, keep no Wait out.
  const bool uncounted = length == Length::shortPause && !pausing;
  std::optional<size_t> full;  // how many wait already, when that is the most
  bool wakeIdle = false;
  {
    MutexLock lock(pool->mutex_);
    const size_t others = question    ? pool->questions_
                          : uncounted ? pool->waiting_ - pool->questions_
                                      : pool->waiting_ - pool->questions_ - pool->uncounted_;
    if (others >= (question ? pool->maxQuestions_ : pool->maxWaiting_)) {
      full = others;
    } else {
      ++pool->waiting_;
      if (question) ++pool->questions_;
      if (uncounted) ++pool->uncounted_;
      // While it waits, the job counts neither against its owner's share of
      // the threads nor its lane's.
      if (auto* running = static_cast<Running*>(currentRunning)) {
        pool->charge(*running, Clock::now());
        pool->countRunning(*running->turns, -1, std::exchange(running->settled, false));
        running->atWork = false;
        if (running->lane == Lane::longWalk) --running->turns->walking;
        --pool->laneRunning_[static_cast<size_t>(running->lane)];
      }
      // The place this thread leaves goes to a job queued behind it.
      pool->startThreadIfNeeded();
      wakeIdle = pool->queued_ > 0 && pool->idle_ > 0;
    }
  }
  if (wakeIdle) pool->available_.notify_one();
  if (full) {
    if (length == Length::shortPause) {
      if (!pausing) return;
      pauseBegan_.reset();
      stop(fmt::format(
          "The server stopped this call where it had got to: {} already (for time to pass, a command, the network "
          "or another file call), the most it lets wait at once, and this call's pauses pass a second. Call again "
          "for what is left once some of them have been answered.",
          *full == 1 ? "1 call is waiting" : fmt::format("{} calls are waiting", *full)));
      return;
    }
    // Refused by its owner as well, it is told the owner's words, which
    // say what the client itself holds.
    if (owner != nullptr) {
      if (auto refusal = owner->beginLongWait(length)) throw Busy(*refusal);
      owner->endLongWait();
    }
    if (question) {
      throw Busy(
          fmt::format("The server is busy: {} for your answer already, the most it asks at once. Nothing "
                      "was asked or done; call again once some of them have been answered.",
                      *full == 1 ? "1 question waits" : fmt::format("{} questions wait", *full)));
    }
    throw Busy(
        fmt::format("The server is busy: {} already (for time to pass, a command, the network or another "
                    "file call), the most it lets wait at once. Nothing was done; call again once some of "
                    "them have been answered.",
                    *full == 1 ? "1 call is waiting" : fmt::format("{} calls are waiting", *full)));
  }
  if (owner != nullptr) {
    if (auto refusal = owner->beginLongWait(length)) {
      pool->comeBack(question, false);
      throw Busy(*refusal);
    }
  }
  pool_ = pool;
  longWaitOf_ = owner;
  question_ = question;
  uncounted_ = uncounted;
  if (question && owner != nullptr) askerGone_ = owner->askerGone();
  insideWaiting = true;
  if (steps != nullptr) steps->aside();
}

WorkerPool::Waiting::~Waiting() {
  if (pauseBegan_ && currentJob != nullptr) currentJob->paused_ += Clock::now() - *pauseBegan_;
  if (pool_ == nullptr) return;
  if (currentJob != nullptr) currentJob->steps_.back();
  if (longWaitOf_ != nullptr) longWaitOf_->endLongWait();
  insideWaiting = false;
  pool_->comeBack(question_, uncounted_);
}

void WorkerPool::comeBack(bool question, bool uncounted) {
  bool wake;
  {
    MutexLock lock(mutex_);
    --waiting_;
    if (question) --questions_;
    if (uncounted) --uncounted_;
    // Back at work: counted again, whatever the shares, as it began within them.
    if (auto* running = static_cast<Running*>(currentRunning)) {
      running->since = Clock::now();
      countRunning(*running->turns, +1);
      running->atWork = true;
      if (running->lane == Lane::longWalk) ++running->turns->walking;
      ++laneRunning_[static_cast<size_t>(running->lane)];
    }
    wake = surplus() && idle_ > 0;
  }
  // An idle thread is one too many now: it leaves.
  if (wake) available_.notify_all();
}

std::optional<std::string> WorkerPool::stoppedFor() {
  return currentJob != nullptr ? currentJob->stoppedFor_ : std::nullopt;
}

void WorkerPool::acting() {
  if (currentJob != nullptr) currentJob->steps_.acting();
}

WorkerPool::JobSteps::JobSteps(Steps& steps) : steps_(steps), previous_(currentJob) { currentJob = this; }

WorkerPool::JobSteps::~JobSteps() {
  currentJob = previous_;
  if (pausing_) steps_.endPausing();
}

}  // namespace nurlo
