// A bounded set of threads that run posted jobs, each owner's in the order
// they arrive. Threads start as jobs need them, up to the bound, and are then
// kept, so a tool call pays for no thread of its own and a flood of calls
// cannot start unboundedly many: past the bound, jobs wait their turn. The
// next turn goes to the owner with the fewest jobs running, and among those
// to the one that has used the threads least lately, so a light caller goes
// before heavy ones however many jobs they queued; one owner runs at most
// three quarters of the threads, and long walks (a search of a whole tree)
// at most a quarter, so the rest are there for the next caller. The long
// walks' places are shared out the same way: one owner takes at most three
// quarters of them, and a place that comes free goes first to an owner
// below its even share of them, so another caller's walk waits for no
// other's to end. A job that waits (a sleep, the network, the user's
// answer) steps aside while it does, so the jobs behind it are not held up
// by a thread that only waits.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/thread_annotations.h"

namespace nurlo {

class WorkerPool {
 public:
  // The pool tool calls run on; never destroyed, since calls may still be
  // running while the process exits.
  static WorkerPool& shared();

  // At most `maxThreads` threads run jobs at once, and at most `maxWaiting`
  // more may be waiting inside a job beside them, and `maxQuestions` more
  // waiting for a person's answer.
  explicit WorkerPool(size_t maxThreads, size_t maxWaiting = 0, size_t maxQuestions = 0);
  ~WorkerPool();  // runs what is queued, then joins every thread
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Whose jobs take turns together (a client, or a session when its client
  // can't be known): made by whoever posts, told apart by identity. Jobs of
  // no owner are bounded only by the pool.
  struct Owner {};
  // What kind of work a job is, as far as its share of the threads goes.
  enum class Lane : uint8_t { any, longWalk };

  // Whose jobs are, while that is still being found out (a connection whose
  // process is being looked for): the jobs posted with it take their turns
  // as the owner they were posted under until settle() names whose they
  // are, and as that owner from then on, those queued and those at work
  // alike. Otherwise what one client sent before it was known would go on
  // taking turns as owners of its own, past its share, however long it
  // stays queued. Made by whoever posts, for one pool.
  class Unsettled {
   public:
    // Once only; later posts with it go to `owner` at once.
    void settle(std::shared_ptr<const Owner> owner);

   private:
    friend class WorkerPool;
    Mutex mutex_;  // taken inside the pool's, never around it
    WorkerPool* pool_ GUARDED_BY(mutex_) = nullptr;  // the one it was posted to
    std::shared_ptr<const Owner> owner_ GUARDED_BY(mutex_);
    // The owners its jobs were posted under, under the pool's lock.
    std::vector<const Owner*> postedUnder_;
  };

  // Queues the job behind the owner's own of its lane; throws
  // std::system_error when no thread can be started and none is running to
  // take it.
  void post(std::function<void()> job, std::shared_ptr<const Owner> owner = nullptr, Lane lane = Lane::any,
            std::shared_ptr<Unsettled> whose = nullptr);

  // Queues the job only when a thread takes it at once (an idle one, or a new
  // one within the bound) and says whether it did; never throws. For work
  // that must not wait behind other jobs.
  bool tryPost(std::function<void()> job);

  class Steps;

  // What a Waiting that may not wait in a pool thread's place throws when
  // the pool has as many waiting jobs as it allows.
  class Busy : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Held by a job for as long as it only waits: its thread then no longer
  // counts against the pool's bound, and another thread may take the jobs
  // queued behind it. Does nothing off a pool's threads or inside another
  // Waiting. When the pool has as many waiting jobs as it allows, a short
  // wait (a pause between two steps) waits in its place, as any job would;
  // a wait that may be long is refused with Busy instead, before it has
  // begun, so that no thread the pool runs jobs on only waits. So is one
  // that the job's Steps refuse. A short pause not yet counted as a wait
  // steps aside only while the waits have room, and takes none of their
  // places, so that calls beginning to pause, however many, never keep a
  // Wait out (the threads aside are at most twice the waits). A job
  // whose short pauses pass a moment in all (a poll, a paced stream of key
  // presses, one long hold) waits long however it sleeps: from the pause
  // that takes it past the moment (from its next one, when a pause's length
  // isn't told) it counts as a long wait until it ends, and past the bounds
  // its pauses are refused() instead: the job is stopped where it has got
  // to, and stoppedFor() says why. A question waits for a person's answer:
  // questions are bounded apart, by what a person can answer, so that no
  // number of other waits keeps one from being asked.
  class Waiting {
   public:
    enum class Length { shortPause, mayBeLong, question };
    // `pause`: how long a short pause will last, when that is known.
    explicit Waiting(Length length = Length::shortPause, std::chrono::steady_clock::duration pause = {});
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    // For a question: requested once whoever the job asks for has gone, as
    // its Steps tell; never otherwise.
    const std::stop_token& askerGone() const { return askerGone_; }
    // For a short pause: the job may not wait any more (its pauses have
    // passed a moment and found no place), so the pause is to answer as a
    // stopped one does. It then waits in its thread's place.
    bool refused() const { return refused_; }

    // A job's short pauses, all told, past which it waits long.
    static constexpr std::chrono::milliseconds kMoment{1000};

   private:
    WorkerPool* pool_ = nullptr;
    Steps* longWaitOf_ = nullptr;  // whose long wait this is, counted by it
    bool question_ = false;
    bool uncounted_ = false;
    std::stop_token askerGone_;
    bool refused_ = false;
    // A short pause of a job whose steps are told: its length counts towards the moment.
    std::optional<std::chrono::steady_clock::time_point> pauseBegan_;
  };

  // Told when the job running on this thread steps aside to wait and when
  // it comes back, so that its owner counts only the jobs at work; and asked
  // before a wait that may be long, so that it may bound those of its own.
  class Steps {
   public:
    virtual void aside() = 0;
    virtual void back() = 0;
    // The words that refuse the long wait (or question) about to begin (it
    // is then not counted), or none to let it begin; its end is told to
    // endLongWait().
    virtual std::optional<std::string> beginLongWait(Waiting::Length) { return std::nullopt; }
    virtual void endLongWait() {}
    // The same for a job whose short pauses have passed a moment: begun at
    // its next pause, ended (endPausing()) as the job ends. Refused (by
    // these steps or for want of room in the pool), the job is told the
    // words (pausingRefused()) and its pauses end at once from then on.
    virtual std::optional<std::string> beginPausing() { return std::nullopt; }
    virtual void endPausing() {}
    virtual void pausingRefused(std::string /*words*/) {}
    // While a question begun here waits: requested once whoever it is asked
    // for has gone, so that it is answered for nobody.
    virtual std::stop_token askerGone() { return {}; }
    // The job has begun to change something (see acting()).
    virtual void acting() {}

   protected:
    ~Steps() = default;
  };
  // Told by the job running on this thread as it begins to change something
  // (a file, a key pressed, a command run): from then on what it answers is
  // owed, whatever it waits for. Its Steps hear of it; nothing happens for a
  // job whose steps are not told.
  static void acting();

  // Set by a job for as long as it runs.
  class JobSteps {
   public:
    explicit JobSteps(Steps& steps);
    ~JobSteps();
    JobSteps(const JobSteps&) = delete;
    JobSteps& operator=(const JobSteps&) = delete;

   private:
    friend class Waiting;
    friend class WorkerPool;
    Steps& steps_;
    JobSteps* previous_;
    std::chrono::steady_clock::duration paused_{};  // its short pauses, all told
    bool pausing_ = false;                            // its pauses count as a long wait
    std::optional<std::string> stoppedFor_;           // why its pauses found no place
  };

  // Why the job on this thread was stopped where it had got to (its pauses
  // passed the moment and found no place to wait), once it has been; none
  // otherwise, and on a thread whose job's steps aren't told.
  static std::optional<std::string> stoppedFor();

  // Threads running jobs, waiting ones included; for tests.
  size_t threadCount();

 private:
  using Clock = std::chrono::steady_clock;
  struct Job {
    std::function<void()> run;
    uint64_t order = 0;  // when it was posted
    std::shared_ptr<Unsettled> whose;  // until it is settled
  };
  // An owner's jobs and what it has used of the threads.
  struct Turns {
    std::shared_ptr<const Owner> owner;  // kept while the pool remembers it
    std::array<std::deque<Job>, 2> queued;  // by lane
    size_t running = 0;                 // jobs at work, not those that wait
    size_t walking = 0;                 // of which long walks
    // Of which came by settle() while at work, not stepped aside since:
    // they hold its share but, as they began as other owners' jobs, add no
    // threads to the bound as jobs back from waits do.
    size_t settled = 0;
    size_t taken = 0;                   // jobs taken and not yet ended, waiting ones too
    double used = 0;                    // seconds of threads' time, fading
    Clock::time_point usedAt;           // when `used` was last brought up to date
  };
  // The job running on a thread: whose, of which lane, at work since when.
  struct Running {
    Turns* turns = nullptr;
    Lane lane = Lane::any;
    Clock::time_point since;
    std::shared_ptr<Unsettled> whose;  // until it is settled
    bool atWork = true;  // not stepped aside to wait
    bool settled = false;  // counted in its owner's `settled`
  };
  static constexpr size_t kLanes = 2;

  void work();
  void enqueue(std::function<void()> job, const std::shared_ptr<const Owner>& owner, Lane lane,
               std::shared_ptr<Unsettled> whose = nullptr) REQUIRES(mutex_);
  // The jobs posted with `whose`, queued and at work, become `owner`'s.
  void settle(Unsettled& whose, const std::shared_ptr<const Owner>& owner) EXCLUDES(mutex_);
  // Whether a job of this lane, of this owner, may start now.
  bool mayStart(const Turns& turns, Lane lane) const REQUIRES(mutex_);
  // The queued jobs that may start now, counted at most as far as threads
  // could take them.
  size_t startable() const REQUIRES(mutex_);
  // The next job: of an owner below its even share of the long walks'
  // places when it is a long walk, then of the owner with the fewest
  // running, then the one that has used least lately, then the one whose
  // job came first.
  std::optional<std::pair<Job, Running>> takeJob() REQUIRES(mutex_);
  // One more (`change` > 0) or one fewer of the owner's jobs at work, one
  // that came by settle() while at work when `settled`.
  void countRunning(Turns& turns, int change, bool settled = false) REQUIRES(mutex_);
  // Counts the thread time of a job at work since `running.since` against its owner.
  void charge(Running& running, Clock::time_point now) REQUIRES(mutex_);
  // Leaves the pool's memory of owners that have no job and have used
  // nothing lately.
  void forgetIdleOwners(Clock::time_point now) REQUIRES(mutex_);
  // Starts a thread when a queued job that may start has no idle thread to
  // take it and the bound allows; false when that needs a thread and none
  // could start.
  bool startThreadIfNeeded() REQUIRES(mutex_);
  // A job's thread that stepped aside to wait (`question`: to ask;
  // `uncounted`: in a pause not counted as a wait) is back at work.
  void comeBack(bool question, bool uncounted) EXCLUDES(mutex_);
  // Jobs back from their waits count again whatever their owner's share, as
  // they began within it; the threads they hold past it are not counted
  // against the bound, or an owner whose many waiting jobs keep coming back
  // would hold every thread and leave another owner's job queued.
  bool atBound() const REQUIRES(mutex_) { return threads_.size() >= waiting_ + maxThreads_ + beyondShares_; }
  bool surplus() const REQUIRES(mutex_) { return threads_.size() > waiting_ + maxThreads_ + beyondShares_; }
  // Joins the threads that have left, outside the lock.
  void joinFinished() EXCLUDES(mutex_);

  const size_t maxThreads_;
  const size_t maxWaiting_;
  const size_t maxQuestions_;
  const size_t mostPerOwner_;     // jobs of one owner at work at once
  const size_t mostLongWalks_;    // long walks at work at once
  const size_t mostWalksPerOwner_;  // long walks of one owner at work at once
  Mutex mutex_;
  std::condition_variable available_;
  std::map<const Owner*, Turns> owners_ GUARDED_BY(mutex_);
  std::array<size_t, kLanes> laneRunning_ GUARDED_BY(mutex_){};
  uint64_t posted_ GUARDED_BY(mutex_) = 0;
  Clock::time_point forgotAt_ GUARDED_BY(mutex_);
  size_t queued_ GUARDED_BY(mutex_) = 0;
  std::vector<std::thread> threads_ GUARDED_BY(mutex_);
  // The jobs running whose owner isn't settled yet.
  std::vector<Running*> unsettled_ GUARDED_BY(mutex_);
  std::vector<std::thread> finished_ GUARDED_BY(mutex_);  // left as surplus, not yet joined
  size_t idle_ GUARDED_BY(mutex_) = 0;     // threads waiting for a job
  size_t waiting_ GUARDED_BY(mutex_) = 0;  // threads inside a Waiting
  size_t questions_ GUARDED_BY(mutex_) = 0;  // of which wait for a person's answer
  size_t uncounted_ GUARDED_BY(mutex_) = 0;  // of which pause, not counted as waits
  // Jobs at work past their owners' shares, all told: back from their waits.
  size_t beyondShares_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  // Never destroyed (shared()): set before its first thread starts.
  bool lasting_ = false;
};

}  // namespace nurlo
