// The worker pool runs every job, never more at once than its bound, keeps
// serving after a job throws, and lets the jobs behind a waiting one run.
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/worker_pool.h"

namespace nurlo {
namespace {

TEST(WorkerPool, RunsEveryJobWithinItsBound) {
  std::atomic<int> running{0}, mostAtOnce{0}, finished{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 24; ++i) {
      pool.post([&] {
        const int now = ++running;
        for (int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
        ++finished;
      });
    }
  }  // the destructor runs what is queued
  EXPECT_EQ(finished, 24);
  EXPECT_LE(mostAtOnce, 3);
  EXPECT_GE(mostAtOnce, 2);  // the jobs did overlap: more than one thread took them
}

TEST(WorkerPool, AJobThatThrowsCostsOnlyThatJob) {
  std::atomic<int> finished{0};
  {
    WorkerPool pool(1);
    pool.post([] { throw std::runtime_error("boom"); });
    pool.post([] { throw 42; });
    pool.post([&] { ++finished; });
  }
  EXPECT_EQ(finished, 1);
}

// Owners whose jobs wait take turns: one that queued many holds up
// another's job for one of its own, not for all of them.
TEST(WorkerPool, OwnersTakeTurns) {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::mutex mutex;
  std::string order;
  {
    WorkerPool pool(1);
    pool.post([opened] { opened.wait(); }, std::make_shared<const WorkerPool::Owner>());
    auto first = std::make_shared<const WorkerPool::Owner>();
    auto second = std::make_shared<const WorkerPool::Owner>();
    auto record = [&](char owner) {
      std::lock_guard lock(mutex);
      order += owner;
    };
    for (int i = 0; i < 3; ++i) pool.post([&] { record('a'); }, first);
    pool.post([&] { record('b'); }, second);
    pool.post([&] { record('c'); });
    open.set_value();
  }
  EXPECT_EQ(order, "abcaa");
}

// A job that only waits steps aside: the job behind it runs meanwhile, and
// once the wait is over the pool is back within its bound. Without room for
// waiting threads, the waiting job keeps its place as any job would.
TEST(WorkerPool, AWaitingJobLetsTheJobsBehindItRun) {
  for (size_t maxWaiting : {size_t{1}, size_t{0}}) {
    SCOPED_TRACE(maxWaiting);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> behindRan{false};
    {
      WorkerPool pool(1, maxWaiting);
      pool.post([released] {
        WorkerPool::Waiting waiting;
        released.wait();
      });
      std::promise<void> ran;
      auto done = ran.get_future();
      pool.post([&] {
        behindRan = true;
        ran.set_value();
      });
      EXPECT_EQ(done.wait_for(std::chrono::seconds(maxWaiting > 0 ? 10 : 0) + std::chrono::milliseconds(200)) ==
                    std::future_status::ready,
                maxWaiting > 0);
      release.set_value();
      done.wait();
      // The thread that stood in for the waiting one leaves once that one is back.
      for (int i = 0; i < 500 && pool.threadCount() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(pool.threadCount(), 1u);
    }
    EXPECT_TRUE(behindRan);
  }
}

// Finding out whether a wait may begin can itself take a while (whose it is
// may still be being looked for): the thread's place goes to the jobs
// queued behind it meanwhile, for a question and a wait alike, and a wait
// its owner then refuses leaves nothing counted.
TEST(WorkerPool, AJobWhoseOwnerIsSlowToAnswerLetsTheJobsBehindItRun) {
  struct Slow final : WorkerPool::Steps {
    explicit Slow(std::shared_future<void> answer, bool refuses) : answer(std::move(answer)), refuses(refuses) {}
    void aside() override {}
    void back() override {}
    std::optional<std::string> beginLongWait(WorkerPool::Waiting::Length) override {
      answer.wait();
      if (refuses) return "refused";
      return std::nullopt;
    }
    std::shared_future<void> answer;
    bool refuses;
  };
  for (const auto length : {WorkerPool::Waiting::Length::question, WorkerPool::Waiting::Length::mayBeLong}) {
    for (const bool refuses : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (length == WorkerPool::Waiting::Length::question ? "question" : "wait")
                                        << (refuses ? ", refused" : ""));
      std::promise<void> answer;
      Slow owner(answer.get_future().share(), refuses);
      std::promise<std::string> outcome;
      WorkerPool pool(1, 4, 4);
      pool.post([&] {
        WorkerPool::JobSteps told(owner);
        try {
          WorkerPool::Waiting waiting(length);
          outcome.set_value("waited");
        } catch (const WorkerPool::Busy& busy) {
          outcome.set_value(busy.what());
        }
      });
      std::promise<void> ran;
      auto behind = ran.get_future();
      pool.post([&] { ran.set_value(); });
      EXPECT_EQ(behind.wait_for(std::chrono::seconds(10)), std::future_status::ready);
      answer.set_value();
      EXPECT_EQ(outcome.get_future().get(), refuses ? "refused" : "waited");
      behind.wait();
      for (int i = 0; i < 500 && pool.threadCount() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(pool.threadCount(), 1u);
    }
  }
}

// Once as many jobs wait as the pool allows, a wait that may be long is
// refused before it begins, and a short pause waits in its thread's place;
// the job's owner hears of each step aside and back.
TEST(WorkerPool, AWaitPastTheBoundIsRefusedUnlessItIsAShortPause) {
  struct Counting final : WorkerPool::Steps {
    void aside() override { ++asides; }
    void back() override { ++backs; }
    std::atomic<int> asides{0};
    std::atomic<int> backs{0};
  } counted;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> waitingStarted;
  WorkerPool pool(2, 1);
  pool.post([&, released] {
    WorkerPool::JobSteps told(counted);
    WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::mayBeLong);
    waitingStarted.set_value();
    released.wait();
  });
  waitingStarted.get_future().wait();
  EXPECT_EQ(counted.asides.load(), 1);

  struct Case {
    WorkerPool::Waiting::Length length;
    std::string outcome;
  };
  const Case cases[] = {
      {WorkerPool::Waiting::Length::mayBeLong, "busy"},
      {WorkerPool::Waiting::Length::shortPause, "waited in place"},
  };
  for (const auto& c : cases) {
    std::promise<std::string> outcome;
    pool.post([&] {
      try {
        WorkerPool::Waiting waiting(c.length);
        outcome.set_value("waited in place");
      } catch (const WorkerPool::Busy& busy) {
        outcome.set_value(std::string(busy.what()).starts_with("The server is busy: 1 call is waiting already")
                              ? "busy"
                              : busy.what());
      }
    });
    EXPECT_EQ(outcome.get_future().get(), c.outcome);
  }
  release.set_value();
  for (int i = 0; i < 500 && counted.backs.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counted.backs.load(), 1);
}

// A job's owner may bound its own long waits: one it refuses is answered
// Busy in its words, one the full pool refuses gives the owner's place back,
// and a short pause never asks it.
TEST(WorkerPool, AJobsOwnerBoundsItsOwnLongWaits) {
  struct Bounded final : WorkerPool::Steps {
    void aside() override {}
    void back() override {}
    std::optional<std::string> beginLongWait(WorkerPool::Waiting::Length) override {
      ++asked;
      if (taken.load() >= 1) return "the owner's own bound";
      ++taken;
      return std::nullopt;
    }
    void endLongWait() override { --taken; }
    std::atomic<int> asked{0};
    std::atomic<int> taken{0};
  } owner, other;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> waitingStarted;
  WorkerPool pool(2, 1);
  pool.post([&, released] {
    WorkerPool::JobSteps told(owner);
    WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::mayBeLong);
    waitingStarted.set_value();
    released.wait();
  });
  waitingStarted.get_future().wait();

  struct Case {
    Bounded* steps;
    WorkerPool::Waiting::Length length;
    std::string outcome;
  };
  const Case cases[] = {
      {&owner, WorkerPool::Waiting::Length::mayBeLong, "the owner's own bound"},
      {&other, WorkerPool::Waiting::Length::mayBeLong, "the pool's bound"},
      {&owner, WorkerPool::Waiting::Length::shortPause, "waited in place"},
  };
  for (const auto& c : cases) {
    std::promise<std::string> outcome;
    pool.post([&] {
      WorkerPool::JobSteps told(*c.steps);
      try {
        WorkerPool::Waiting waiting(c.length);
        outcome.set_value("waited in place");
      } catch (const WorkerPool::Busy& busy) {
        std::string what = busy.what();
        outcome.set_value(what.starts_with("The server is busy: 1 call is waiting already") ? "the pool's bound"
                                                                                             : what);
      }
    });
    EXPECT_EQ(outcome.get_future().get(), c.outcome);
  }
  EXPECT_EQ(owner.asked.load(), 2);
  EXPECT_EQ(owner.taken.load(), 1);
  EXPECT_EQ(other.asked.load(), 1);
  EXPECT_EQ(other.taken.load(), 0);
  release.set_value();
  for (int i = 0; i < 500 && owner.taken.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(owner.taken.load(), 0);
}

// A job's short pauses that pass a moment in all wait as a long wait does,
// however short each is: the pause that takes it past the moment (one long
// pause from its start, its length told) takes a place of its owner's, held
// until the job ends. Refused (by its owner, or by a pool whose waits are
// all taken), that pause and every later one are refused at once, and the
// job is told why, never thrown out of a pause, and can say so.
TEST(WorkerPool, PausesThatPassAMomentWaitLong) {
  struct Pausing final : WorkerPool::Steps {
    void aside() override {}
    void back() override {}
    std::optional<std::string> beginPausing() override {
      ++asked;
      if (refuse) return "the owner's own bound";
      ++held;
      return std::nullopt;
    }
    void endPausing() override { --held; }
    void pausingRefused(std::string words) override { told = std::move(words); }
    bool refuse = false;
    std::atomic<int> asked{0}, held{0};
    std::string told;  // on the job's own thread
  };
  struct Case {
    std::string name;
    bool ownerRefuses;
    bool poolFull;
    std::string told;  // how the refusal's words begin; empty when it takes its place
  };
  const Case cases[] = {
      {"a place of its owner's", false, false, ""},
      {"refused by its owner", true, false, "the owner's own bound"},
      {"refused by a full pool", false, true, "The server stopped this call where it had got to: 1 call is waiting"},
  };
  struct Shape {
    std::string name;
    std::chrono::milliseconds told;  // each pause's length as told to it; none: not told
    std::chrono::milliseconds slept;
    int pauses;
  };
  // Ten pauses of a tenth of a second make the moment: the one after them
  // comes past it. A pause told it may last 0.3 s counts from its start once
  // the pauses before it come to 0.7 s, however soon it ends. One pause
  // told it will last the moment passes it from its start.
  const Shape shapes[] = {
      {"short pauses", std::chrono::milliseconds(0), std::chrono::milliseconds(100), 14},
      {"short pauses told their length", std::chrono::milliseconds(300), std::chrono::milliseconds(100), 14},
      {"one long pause", std::chrono::milliseconds(1000), std::chrono::milliseconds(10), 1},
  };
  using Clock = std::chrono::steady_clock;
  for (const auto& shape : shapes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(shape.name + ", " + c.name);
      Pausing steps;
      steps.refuse = c.ownerRefuses;
      WorkerPool pool(2, 1);
      std::promise<void> release;
      std::promise<void> holding;
      if (c.poolFull) {
        pool.post([&, released = release.get_future().share()] {
          WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::mayBeLong);
          holding.set_value();
          released.wait();
        });
        holding.get_future().wait();
      }
      struct Seen {
        int firstRefused = -1;  // the pause refused first
        // The pauses before each, all told, as measured around them: never
        // less than the pool counts.
        std::vector<Clock::duration> before;
        int heldAtEnd = 0;
        bool laterRefused = false;
        std::optional<std::string> stoppedFor;
      };
      std::promise<Seen> seen;
      pool.post([&] {
        Seen job;
        {
          WorkerPool::JobSteps told(steps);
          Clock::duration paused{};
          for (int pause = 0; pause < shape.pauses && job.firstRefused < 0; ++pause) {
            job.before.push_back(paused);
            const auto began = Clock::now();
            {
              WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::shortPause, shape.told);
              if (waiting.refused()) job.firstRefused = pause;
              else std::this_thread::sleep_for(shape.slept);
            }
            paused += Clock::now() - began;
          }
          if (job.firstRefused >= 0) job.laterRefused = WorkerPool::Waiting().refused();
          job.heldAtEnd = steps.held.load();
          job.stoppedFor = WorkerPool::stoppedFor();
        }
        seen.set_value(job);
      });
      const Seen job = seen.get_future().get();
      EXPECT_EQ(steps.asked.load(), 1);
      EXPECT_EQ(steps.held.load(), 0) << "its place outlived the job";
      EXPECT_TRUE(steps.told.starts_with(c.told)) << steps.told;
      if (c.told.empty()) {
        EXPECT_EQ(job.firstRefused, -1);
        EXPECT_EQ(job.heldAtEnd, 1);
        EXPECT_EQ(job.stoppedFor, std::nullopt);
      } else {
        // Refused at the pause that takes the pauses past the moment, told
        // its length, or that comes once they are past it: not before, and
        // (a slow machine's sleeps aside, which only bring it sooner) not
        // after.
        ASSERT_GE(job.firstRefused, 0);
        const auto k = static_cast<size_t>(job.firstRefused);
        EXPECT_GE(job.before[k] + shape.told, WorkerPool::Waiting::kMoment);
        if (k > 0) {
          EXPECT_LT(job.before[k - 1] + shape.told, WorkerPool::Waiting::kMoment + std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(job.laterRefused);
        EXPECT_EQ(job.stoppedFor, std::optional<std::string>(steps.told));
      }
      if (c.poolFull) release.set_value();
    }
  }
}

// Short pauses not yet counted as waits (calls that have only begun to
// pause, however many) step aside while the pool's waits have room, and
// take none of their places: a wait that may be long still finds one.
TEST(WorkerPool, PausesNotYetCountedLeaveAPlaceForAWait) {
  WorkerPool pool(2, 4);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> paused{0};
  for (int i = 0; i < 4; ++i) {
    pool.post([&, released] {
      WorkerPool::Waiting waiting;
      ++paused;
      released.wait();
    });
  }
  for (int i = 0; i < 500 && paused.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(paused.load(), 4);
  std::promise<std::string> outcome;
  pool.post([&] {
    try {
      WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::mayBeLong);
      outcome.set_value("waits");
    } catch (const WorkerPool::Busy& busy) {
      outcome.set_value(busy.what());
    }
  });
  EXPECT_EQ(outcome.get_future().get(), "waits");
  release.set_value();
}

// The next turn goes to the owner with the fewest jobs at work, and among
// those to the one that used the threads least lately: a light caller's job
// runs before the jobs a heavy one queued earlier.
TEST(WorkerPool, TheNextTurnGoesToTheLightestOwner) {
  auto heavy = std::make_shared<const WorkerPool::Owner>();
  auto light = std::make_shared<const WorkerPool::Owner>();
  std::mutex mutex;
  std::string order;
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  {
    WorkerPool pool(1);
    auto record = [&](char who) {
      std::lock_guard lock(mutex);
      order += who;
    };
    // The heavy owner has used the thread for a while.
    pool.post([opened] { opened.wait(); }, heavy);
    for (int i = 0; i < 3; ++i) pool.post([&] { record('h'); }, heavy);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pool.post([&] { record('l'); }, light);
    open.set_value();
  }
  EXPECT_EQ(order, "lhhh");
}

// One owner runs at most three quarters of the threads, and long walks at
// most a quarter of them, whoever owns them, one owner's at most three
// quarters of those: the rest take other jobs, and other owners' long walks,
// at once.
TEST(WorkerPool, OneOwnerAndLongWalksLeaveThreadsForOthers) {
  using Lane = WorkerPool::Lane;
  struct Case {
    std::string name;
    size_t threads;
    Lane lane;       // of the jobs of one owner, and of the other owner's job
    int heldByOne;   // jobs of one owner that hold their thread
    int longWalks;   // long walks of as many owners, each holding its thread
    int mostAtWork;  // of those, at work at once
  };
  const Case cases[] = {
      {"one owner", 8, Lane::any, 8, 0, 6},
      {"long walks", 8, Lane::any, 0, 8, 2},
      {"one owner's long walks", 16, Lane::longWalk, 8, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> atWork{0};
    WorkerPool pool(c.threads);
    auto hold = [&, released] {
      ++atWork;
      released.wait();
    };
    auto one = std::make_shared<const WorkerPool::Owner>();
    for (int i = 0; i < c.heldByOne; ++i) pool.post(hold, one, c.lane);
    for (int i = 0; i < c.longWalks; ++i) pool.post(hold, std::make_shared<const WorkerPool::Owner>(), Lane::longWalk);
    // The other owner comes once they hold all they may.
    for (int i = 0; i < 500 && atWork.load() < c.mostAtWork; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::promise<void> otherRan;
    pool.post([&] { otherRan.set_value(); }, std::make_shared<const WorkerPool::Owner>(), c.lane);
    EXPECT_EQ(otherRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(atWork.load(), c.mostAtWork);
    release.set_value();
  }
}

// Jobs of one owner that step aside to wait and come back, however many
// and however often, take no thread another owner's job would find: they
// come back whatever the shares, as they began within them, but the
// threads they hold past their owner's share keep nobody else's job queued.
// Here they all began while their steps were quick, then their steps grew
// slow (as on a loaded machine): most of them are at work at any moment.
TEST(WorkerPool, JobsBackFromTheirWaitsLeaveThreadsForOthers) {
  using Length = WorkerPool::Waiting::Length;
  for (Length length : {Length::shortPause, Length::mayBeLong}) {
    SCOPED_TRACE(static_cast<int>(length));
    constexpr int kJobs = 48;
    WorkerPool pool(4, 64);
    auto heavy = std::make_shared<const WorkerPool::Owner>();
    std::atomic<bool> stop{false}, slow{false};
    std::atomic<int> begun{0};
    for (int i = 0; i < kJobs; ++i) {
      pool.post(
          [&, length] {
            ++begun;
            while (!stop.load()) {
              {
                WorkerPool::Waiting waiting(length);
                std::this_thread::sleep_for(std::chrono::milliseconds(slow.load() ? 5 : 20));
              }
              if (slow.load()) std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
          },
          heavy);
    }
    for (int i = 0; i < 500 && begun.load() < kJobs; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(begun.load(), kJobs);
    slow = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::promise<void> ran;
    pool.post([&] { ran.set_value(); }, std::make_shared<const WorkerPool::Owner>());
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(2)), std::future_status::ready);
    stop = true;
  }
}

// A long walk's place that comes free goes first to an owner below its even
// share of those places, though it has more jobs at work in all than the
// owner past its share whose walk was queued before.
TEST(WorkerPool, AFreedLongWalksPlaceGoesToAnOwnerBelowItsShare) {
  using Lane = WorkerPool::Lane;
  auto past = std::make_shared<const WorkerPool::Owner>();
  auto below = std::make_shared<const WorkerPool::Owner>();
  std::promise<void> releaseOne, releaseAll;
  std::shared_future<void> releasedOne = releaseOne.get_future().share();
  std::shared_future<void> releasedAll = releaseAll.get_future().share();
  std::atomic<int> atWork{0};
  std::mutex mutex;
  std::string order;
  std::promise<void> bothRan;
  {
    // Four places for long walks, of which one owner takes at most three.
    WorkerPool pool(16);
    auto hold = [&atWork](std::shared_future<void> released) {
      return [&atWork, released] {
        ++atWork;
        released.wait();
      };
    };
    auto record = [&](char who) {
      std::lock_guard lock(mutex);
      order += who;
      if (order.size() == 2) bothRan.set_value();
    };
    pool.post(hold(releasedOne), past, Lane::longWalk);
    for (int i = 0; i < 2; ++i) pool.post(hold(releasedAll), past, Lane::longWalk);
    pool.post(hold(releasedAll), below, Lane::longWalk);
    for (int i = 0; i < 5; ++i) pool.post(hold(releasedAll), below);
    for (int i = 0; i < 500 && atWork.load() < 9; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(atWork.load(), 9);
    // Every place is taken: the past owner holds three of four, the other one.
    pool.post([&] { record('p'); }, past, Lane::longWalk);
    pool.post([&] { record('b'); }, below, Lane::longWalk);
    releaseOne.set_value();
    EXPECT_EQ(bothRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    releaseAll.set_value();
  }
  EXPECT_EQ(order, "bp");
}

// Questions wait beside the pool's bound of waits, with a bound of their
// own: a pool full of waits still asks, and a full one of questions still waits.
TEST(WorkerPool, QuestionsAreBoundedApartFromWaits) {
  using Length = WorkerPool::Waiting::Length;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  WorkerPool pool(2, 1, 1);
  auto hold = [&](Length length) {
    std::promise<void> begun;
    pool.post([&, length, released] {
      WorkerPool::Waiting waiting(length);
      begun.set_value();
      released.wait();
    });
    begun.get_future().wait();
  };
  hold(Length::mayBeLong);
  hold(Length::question);
  auto outcome = [&](Length length) {
    std::promise<std::string> said;
    pool.post([&] {
      try {
        WorkerPool::Waiting waiting(length);
        said.set_value("waited");
      } catch (const WorkerPool::Busy& busy) {
        said.set_value(busy.what());
      }
    });
    return said.get_future().get();
  };
  EXPECT_TRUE(outcome(Length::mayBeLong).starts_with("The server is busy: 1 call is waiting already"));
  EXPECT_TRUE(outcome(Length::question).starts_with("The server is busy: 1 question waits for your answer"));
  release.set_value();
}

// Jobs posted before whose they are was known (a connection whose process
// was still being looked for) take their turns as the owner they were
// posted under, their session; once settled as their client's, they are
// that client's, whether they were at work then, waiting aside, still
// queued, or posted with it after: its share holds them, and the thread
// another owner's job needs goes to it first. Those at work when settled
// add no thread to the bound (they did not come back from a wait), or
// the threads they hold past the share would make room for more.
// The client here holds all four threads at first, through two sessions,
// neither past its share of three, and queues a job through a third.
TEST(WorkerPool, JobsPostedBeforeTheirOwnerWasKnownTakeTurnsAsItsOnceSettled) {
  using Unsettled = WorkerPool::Unsettled;
  const auto owner = [] { return std::make_shared<const WorkerPool::Owner>(); };
  // At work, aside and queued when settled.
  {
    std::mutex mutex;
    std::string order;
    auto record = [&](char who) {
      std::lock_guard lock(mutex);
      order += who;
    };
    std::promise<void> ran;  // outlives the pool, which runs what is left as it ends
    std::promise<void> release, releaseOne, comeBack;
    std::shared_future<void> released = release.get_future().share(), cameBack = comeBack.get_future().share();
    std::shared_future<void> oneReleased = releaseOne.get_future().share();
    {
      WorkerPool pool(4, 4);
      auto client = owner();
      std::vector<std::shared_ptr<Unsettled>> whose{std::make_shared<Unsettled>(), std::make_shared<Unsettled>(),
                                                    std::make_shared<Unsettled>()};
      std::vector<std::shared_ptr<const WorkerPool::Owner>> sessions{owner(), owner(), owner()};
      std::latch atWork(4), aside(1), back(1);
      auto hold = [&](std::shared_future<void> until) {
        return [&atWork, until] {
          atWork.count_down();
          until.wait();
        };
      };
      pool.post(
          [&, released, cameBack] {
            {
              WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::mayBeLong);
              aside.count_down();
              cameBack.wait();
            }
            record('w');
            back.count_down();
            released.wait();
          },
          sessions[0], WorkerPool::Lane::any, whose[0]);
      aside.wait();
      pool.post(hold(released), sessions[0], WorkerPool::Lane::any, whose[0]);
      pool.post(hold(released), sessions[0], WorkerPool::Lane::any, whose[0]);
      pool.post(hold(released), sessions[1], WorkerPool::Lane::any, whose[1]);
      pool.post(hold(oneReleased), sessions[1], WorkerPool::Lane::any, whose[1]);
      atWork.wait();
      pool.post([&] { record('c'); }, sessions[2], WorkerPool::Lane::any, whose[2]);
      for (auto& one : whose) one->settle(client);
      pool.post(
          [&] {
            record('n');
            ran.set_value();
          },
          owner());
      EXPECT_EQ(pool.threadCount(), 5u) << "settling started threads";
      releaseOne.set_value();
      EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
      comeBack.set_value();
      back.wait();
      release.set_value();
    }
    EXPECT_EQ(order, "nwc");
  }
  // Queued when settled, and posted with it after: they wait behind the
  // client's share, and the thread another owner frees goes to the
  // newcomer's job.
  {
    std::mutex mutex;
    std::string order;
    auto record = [&](char who) {
      std::lock_guard lock(mutex);
      order += who;
    };
    std::promise<void> releaseClient, releaseOther;
    std::shared_future<void> clientReleased = releaseClient.get_future().share();
    std::shared_future<void> otherReleased = releaseOther.get_future().share();
    std::promise<void> ran;
    {
      WorkerPool pool(4);
      auto client = owner(), session = owner();
      auto whose = std::make_shared<Unsettled>();
      std::latch atWork(4);
      for (int i = 0; i < 3; ++i) {
        pool.post(
            [&, clientReleased] {
              atWork.count_down();
              clientReleased.wait();
            },
            client);
      }
      pool.post(
          [&, otherReleased] {
            atWork.count_down();
            otherReleased.wait();
          },
          owner());
      atWork.wait();
      pool.post([&] { record('c'); }, session, WorkerPool::Lane::any, whose);
      whose->settle(client);
      pool.post([&] { record('c'); }, session, WorkerPool::Lane::any, whose);
      pool.post(
          [&] {
            record('n');
            ran.set_value();
          },
          owner());
      releaseOther.set_value();
      EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
      releaseClient.set_value();
    }
    EXPECT_EQ(order, "ncc");
  }
}

}  // namespace
}  // namespace nurlo
