// The service's life: it publishes only what changed, follows the bridge's
// change signal, mirrors the assistant, runs one monitoring timer and one
// connection watch, and once gone ignores every late tick and signal.
#include <gtest/gtest.h>

#include <thread>

#include "app/live_agent_service/live_agent_service_harness.h"

namespace nurlo::testing {
namespace {

// The manual timers start, tick and count by interval, so these two constants are how each test
// tells the monitoring timer from the connection watch.
constexpr auto kFive = LiveAgentService::kMonitoringInterval;
constexpr auto kOne = LiveAgentService::kWatchInterval;

TEST_F(LiveAgentServiceTest, OnlyARefreshThatChangesSomethingTellsTheObservers) {
  start();
  // Starting the service takes one snapshot, so every later count in these tests is offset by that
  // one.
  EXPECT_EQ(bridge->snapshots, 1);
  service->refresh();
  service->refresh();
  // Reading the notices also resets them: the single notice read below is gone by the check that
  // follows it.
  EXPECT_EQ(takeNotices(), 0);

  bridge->state.paused = true;
  bridge->state.httpEndpoint = "http://127.0.0.1:8000/mcp";
  service->refresh();
  EXPECT_EQ(takeNotices(), 1) << "one notice for one refresh, however many values changed";
  EXPECT_EQ(service->status(), kit::AgentStatus::paused);
  service->refresh();
  EXPECT_EQ(takeNotices(), 0);
}

TEST_F(LiveAgentServiceTest, TheChangeSignalRefreshesThroughTheMainQueue) {
  start();
  bridge->state.currentTool = "Click";
  // The signal only queues work on the main queue, so the new tool stays invisible until the
  // drain.
  bridge->signalChange();
  EXPECT_EQ(service->status(), kit::AgentStatus::ready) << "not before the main queue runs";
  MainQueue::drain();
  EXPECT_EQ(service->status(), kit::AgentStatus::acting);
  EXPECT_EQ(takeNotices(), 1);
}

TEST_F(LiveAgentServiceTest, MonitoringRunsOneTimerAtATime) {
  start();
  service->startMonitoring();
  service->startMonitoring();
  // One snapshot from the start and one for each of the two calls make three, yet only the first
  // call starts a timer.
  EXPECT_EQ(bridge->snapshots, 3) << "each call refreshes";
  EXPECT_EQ(timers->startedWith(kFive), 1u);

  timers->tick(kFive);
  timers->tick(kFive);
  // Three plus one per tick. A second running timer would add two per tick and give seven.
  EXPECT_EQ(bridge->snapshots, 5);

  // Closing the last window stops it; the next window starts a new one and
  // refreshes at once.
  service->stopMonitoring();
  EXPECT_EQ(timers->running(kFive), 0u);
  timers->tick(kFive);
  EXPECT_EQ(bridge->snapshots, 5);
  service->startMonitoring();
  EXPECT_EQ(bridge->snapshots, 6);
  EXPECT_EQ(timers->startedWith(kFive), 2u);
  EXPECT_EQ(timers->running(kFive), 1u);
}

TEST_F(LiveAgentServiceTest, AConnectionWatchRefreshesTwelveTimesAndANewOneStartsOver) {
  start();
  service->startMonitoring();
  // Taken after monitoring has started, because that call refreshes too and would blur the watch's
  // own count.
  const int before = bridge->snapshots;
  service->watchConnectionsBriefly();
  EXPECT_EQ(bridge->snapshots, before) << "the first refresh comes with the first tick";
  for (int i = 0; i < 5; ++i) timers->tick(kOne);
  EXPECT_EQ(bridge->snapshots, before + 5);

  // Restarting after five ticks discards the seven that were left. The new watch gets a full
  // twelve, so the total is 5 + 12 = 17 and not 12.
  service->watchConnectionsBriefly();
  EXPECT_EQ(timers->startedWith(kOne), 2u);
  EXPECT_EQ(timers->running(kOne), 1u) << "the earlier watch does not tick again";
  for (int i = 0; i < 12; ++i) timers->tick(kOne);
  EXPECT_EQ(bridge->snapshots, before + 17);
  EXPECT_EQ(timers->running(kOne), 0u);
  // A thirteenth tick finds no running watch and takes no snapshot.
  timers->tick(kOne);
  EXPECT_EQ(bridge->snapshots, before + 17);
  EXPECT_EQ(timers->running(kFive), 1u) << "the watch leaves monitoring alone";
}

TEST_F(LiveAgentServiceTest, TicksAndSignalsAfterTheServiceIsGoneDoNothing) {
  start();
  service->startMonitoring();
  service->watchConnectionsBriefly();
  bridge->signalChange();  // queued, not yet delivered
  // The tick functions are copied out so they can still be called once the service has gone.
  // Monitoring started first, so it is entry 0 and the watch is entry 1.
  const auto monitoring = timers->started[0]->tick;
  const auto watch = timers->started[1]->tick;
  service.reset();
  const int before = bridge->snapshots;

  // Delivers the signal queued while the service was still alive; it must notice that its target
  // is gone.
  MainQueue::drain();
  monitoring();
  watch();
  EXPECT_EQ(bridge->snapshots, before);
  EXPECT_EQ(bridge->subscribers(), 0u);
  EXPECT_EQ(timers->running(kFive) + timers->running(kOne), 0u);
}

TEST_F(LiveAgentServiceTest, TheAssistantsValuesAreMirroredAsTheyChange) {
  start();
  EXPECT_TRUE(service->onDeviceAssistantAvailable());
  EXPECT_TRUE(service->onDeviceMessages().empty());
  model.script(ScriptedLanguageModel::reply("Hello."));
  service->sendOnDeviceAssistant("Hi");
  MainQueue::drain();
  // The exchange runs on its own thread and reports through the main queue.
  for (int i = 0; i < 500 && service->onDeviceMessages().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    MainQueue::drain();
  }
  // The user's text and the reply are two separate messages, and the loop above gives them about
  // five seconds to arrive.
  ASSERT_EQ(service->onDeviceMessages().size(), 2u);
  EXPECT_EQ(service->onDeviceMessages()[0].text, "Hi");
  EXPECT_EQ(service->onDeviceMessages()[1].text, "Hello.");
  EXPECT_FALSE(service->onDeviceBusy());
  EXPECT_GT(takeNotices(), 0);

  model.setAvailability(LanguageModelAvailability::modelNotReady);
  // The assistant rereads the model's availability here; the drain then carries the change to the
  // service's mirrored values.
  assistant->refreshAvailability();
  MainQueue::drain();
  EXPECT_FALSE(service->onDeviceAssistantAvailable());
  EXPECT_EQ(service->onDeviceAssistantStatus(), "Apple Intelligence is still downloading.");
}

}  // namespace
}  // namespace nurlo::testing
