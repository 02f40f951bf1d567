// The scheduler on virtual time: which passes run which workflows, how
// schedules move on, and what the emergency stop, a pause and a failed save
// do to a pass.
#include "workflow/workflow_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "support/file_io.h"
#include "support/iso8601.h"
#include "testing/temp_dir.h"
#include "workflow/workflow_files.h"
#include "workflow/workflow_store.h"

namespace nurlo {
namespace {

using Kind = kit::WorkflowScheduleKind;
using TimePoint = std::chrono::system_clock::time_point;
using std::chrono::minutes;
using std::chrono::seconds;

TimePoint at(const char* text) { return *Iso8601::parse(text); }

// Sleeps until the test lets the time pass, so the loop can be followed pass
// by pass. Its wall time starts at `wallStart` and moves with it.
class SteppedClock final : public Clock {
 public:
  using WallTime = std::chrono::system_clock::time_point;

  explicit SteppedClock(WallTime wallStart) : wallStart_(wallStart) {}

  TimePoint now() override {
    std::lock_guard guard(mutex_);
    return now_;
  }
  WallTime wall() { return wallStart_ + std::chrono::duration_cast<WallTime::duration>(now().time_since_epoch()); }

  bool sleepFor(Duration duration, std::stop_token stop) override {
    std::stop_callback wake(stop, [this] {
      std::lock_guard guard(mutex_);
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    sleeps_.push_back(duration);
    changed_.notify_all();
    const size_t mine = sleeps_.size();
    changed_.wait(lock, [&] { return released_ >= mine || stop.stop_requested(); });
    if (stop.stop_requested()) return false;
    now_ += duration;
    return true;
  }

  // Waits until the loop sleeps for the `count`th time.
  void waitForSleep(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleeps_.size() >= count; });
  }
  // Ends the oldest sleep not yet ended.
  void release() {
    std::lock_guard guard(mutex_);
    ++released_;
    changed_.notify_all();
  }
  // Time passing outside a sleep, as a long replay takes it.
  void pass(Duration duration) {
    std::lock_guard guard(mutex_);
    now_ += duration;
  }
  std::vector<Duration> sleeps() {
    std::lock_guard guard(mutex_);
    return sleeps_;
  }

 private:
  WallTime wallStart_;
  std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_{};
  std::vector<Duration> sleeps_;
  size_t released_ = 0;
};

WorkflowDocument scheduled(std::string id, WorkflowSchedule schedule, const char* createdAt = "2025-03-01T09:30:00Z") {
  WorkflowDocument d;
  d.id = id;
  d.name = std::move(id);
  d.createdAt = at(createdAt);
  d.schedule = schedule;
  return d;
}

WorkflowSchedule hourly(TimePoint next) { return {Kind::hourly, true, next, std::nullopt, std::nullopt}; }

class WorkflowSchedulerTest : public ::testing::Test {
 protected:
  testing::TempDir folder;
  WorkflowStore store{folder.file("workflows")};
  SteppedClock clock{at("2025-03-05T12:20:00Z")};
  std::mutex mutex;
  std::vector<std::string> replayed;
  std::function<void(const std::string&)> duringReplay;
  std::atomic<bool> stopped = false;
  std::atomic<bool> paused = false;
  std::atomic<int> changes = 0;

  std::unique_ptr<WorkflowScheduler> scheduler = std::make_unique<WorkflowScheduler>(WorkflowScheduler::Environment{
      .store = &store,
      .clock = &clock,
      .now = [this] { return clock.wall(); },
      .replay =
          [this](const std::string& id, std::stop_token) {
            {
              std::lock_guard guard(mutex);
              replayed.push_back(id);
            }
            if (duringReplay) duringReplay(id);
          },
      .stopped = [this] { return stopped.load(); },
      .paused = [this] { return paused.load(); },
      .workflowsChanged = [this] { ++changes; },
  });

  std::vector<std::string> runs() {
    std::lock_guard guard(mutex);
    return replayed;
  }
  WorkflowSchedule scheduleOf(const std::string& reference) { return *store.load(reference)->schedule; }
};

TEST_F(WorkflowSchedulerTest, AMissedHourlyRunCatchesUpOnce) {
  store.save(scheduled("W", hourly(at("2025-03-05T09:00:00Z"))));
  scheduler->runDueWorkflows(at("2025-03-05T12:20:00Z"));
  EXPECT_EQ(runs(), std::vector<std::string>{"W"});
  WorkflowSchedule after = scheduleOf("W");
  EXPECT_EQ(after.nextRunAt, at("2025-03-05T13:00:00Z"));
  EXPECT_EQ(after.lastRunAt, at("2025-03-05T12:20:00Z"));
  EXPECT_EQ(changes, 1);

  scheduler->runDueWorkflows(at("2025-03-05T12:20:15Z"));
  scheduler->runDueWorkflows(at("2025-03-05T12:59:59Z"));
  EXPECT_EQ(runs().size(), 1u);
  scheduler->runDueWorkflows(at("2025-03-05T13:00:00Z"));  // due at exactly the pass time
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_EQ(scheduleOf("W").nextRunAt, at("2025-03-05T14:00:00Z"));
}

TEST_F(WorkflowSchedulerTest, OnceRunsASingleTimeAndUnscheduledRunsAreLeftAlone) {
  const TimePoint now = at("2025-03-05T12:20:00Z");
  store.save(scheduled("Once", {Kind::once, true, now - seconds(1), std::nullopt, std::nullopt}));
  store.save(scheduled("Dropped", hourly(now - seconds(1)), "2025-02-01T09:30:00Z"));
  // The second workflow loses its schedule while it runs.
  duringReplay = [&](const std::string& id) {
    if (id != "Dropped") return;
    WorkflowDocument dropped = *store.load("Dropped");
    dropped.schedule.reset();
    store.save(dropped);
  };
  scheduler->runDueWorkflows(now);
  EXPECT_EQ(runs(), (std::vector<std::string>{"Once", "Dropped"}));
  WorkflowSchedule once = scheduleOf("Once");
  EXPECT_FALSE(once.isEnabled);
  EXPECT_EQ(once.nextRunAt, std::nullopt);
  EXPECT_EQ(once.lastRunAt, now);
  EXPECT_EQ(store.load("Dropped")->schedule, std::nullopt);
  scheduler->runDueWorkflows(now + minutes(5));
  EXPECT_EQ(runs().size(), 2u);
}

TEST_F(WorkflowSchedulerTest, OneAtATimeInListOrderAndAStopEndsThePass) {
  const TimePoint now = at("2025-03-05T12:20:00Z");
  store.save(scheduled("First", hourly(now - minutes(5)), "2025-03-02T09:30:00Z"));
  store.save(scheduled("Second", hourly(now - minutes(50)), "2025-03-01T09:30:00Z"));
  std::optional<std::string> runningDuringReplay;
  duringReplay = [&](const std::string& id) {
    runningDuringReplay = scheduler->runningId();
    scheduler->runDueWorkflows(now);  // a second pass meanwhile starts nothing
    if (id == "First") stopped = true;
  };
  scheduler->runDueWorkflows(now);
  EXPECT_EQ(runs(), std::vector<std::string>{"First"});
  EXPECT_EQ(runningDuringReplay, "First");
  EXPECT_EQ(scheduler->runningId(), std::nullopt);
  EXPECT_EQ(scheduleOf("Second").nextRunAt, now - minutes(50));

  scheduler->runDueWorkflows(now + seconds(15));
  EXPECT_EQ(runs().size(), 1u);  // nothing while the stop is on
  stopped = false;
  scheduler->runDueWorkflows(now + seconds(30));
  EXPECT_EQ(runs(), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(WorkflowSchedulerTest, NothingRunsWhilePaused) {
  const TimePoint now = at("2025-03-05T12:20:00Z");
  store.save(scheduled("W", hourly(now)));
  paused = true;
  scheduler->runDueWorkflows(now);
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(scheduleOf("W").nextRunAt, now);
  paused = false;
  scheduler->runDueWorkflows(now + seconds(15));
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(WorkflowSchedulerTest, AFailedSaveDoesNotRunTheWorkflowAgain) {
  const TimePoint now = at("2025-03-05T12:20:00Z");
  // Read from the folder, but its id can name no file, so every save fails.
  const std::string path = store.root() + "/odd.json";
  FileIO::writeAtomically(path, *WorkflowFiles::encodeSaved(scheduled("x y", hourly(now - minutes(20)))));
  scheduler->runDueWorkflows(now);
  scheduler->runDueWorkflows(now + seconds(15));
  scheduler->runDueWorkflows(now + minutes(39));
  EXPECT_EQ(runs().size(), 1u);
  scheduler->runDueWorkflows(now + minutes(40));  // the kept next time, on the old grid
  EXPECT_EQ(runs().size(), 2u);

  // Once the file holds another schedule, the file wins.
  FileIO::writeAtomically(path, *WorkflowFiles::encodeSaved(scheduled("x y", hourly(now + minutes(50)))));
  scheduler->runDueWorkflows(now + minutes(45));
  EXPECT_EQ(runs().size(), 2u);
  scheduler->runDueWorkflows(now + minutes(50));
  EXPECT_EQ(runs().size(), 3u);
}

TEST_F(WorkflowSchedulerTest, TheLoopPassesFifteenSecondsAfterEachPassEnds) {
  store.save(scheduled("W", {Kind::everyMinute, true, at("2025-03-05T12:20:10Z"), std::nullopt, std::nullopt}));
  duringReplay = [&](const std::string&) { clock.pass(minutes(2)); };  // a long replay
  scheduler->start();
  scheduler->start();
  clock.waitForSleep(1);
  EXPECT_TRUE(runs().empty());
  clock.release();  // the first pass, 15 seconds after the start
  clock.waitForSleep(2);
  EXPECT_EQ(runs().size(), 1u);
  EXPECT_EQ(scheduleOf("W").lastRunAt, at("2025-03-05T12:20:15Z"));
  EXPECT_EQ(scheduleOf("W").nextRunAt, at("2025-03-05T12:21:10Z"));
  clock.release();  // 15 seconds after the two-minute replay ended
  clock.waitForSleep(3);
  EXPECT_EQ(scheduleOf("W").lastRunAt, at("2025-03-05T12:22:30Z"));
  EXPECT_EQ(scheduleOf("W").nextRunAt, at("2025-03-05T12:23:10Z"));
  EXPECT_EQ(clock.sleeps(), std::vector<Clock::Duration>(3, seconds(15)));  // one loop only
  scheduler.reset();  // ends the loop in its sleep
  EXPECT_EQ(runs().size(), 2u);
}

}  // namespace
}  // namespace nurlo
