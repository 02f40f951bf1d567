/*
 * Checks when a change noted on the process-wide RuntimeStore becomes visible in state(), and how
 * often its observers are told. The fixture keeps an observer subscribed, so its tests drain
 * MainQueue before they expect a posted change. The last test does without the fixture and takes
 * the store from unobserved to observed and back. All of them share one store, so what a test
 * leaves there is still present for the next.
 */
#include "session/runtime_store.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/main_queue.h"

namespace nurlo {
namespace {

// The test thread plays the main thread: it drains the queue itself.
class RuntimeStoreTest : public ::testing::Test {
 protected:
  // The drain comes before the subscription, so changes still queued from an earlier test are not
  // counted in signals_.
  void SetUp() override {
    MainQueue::drain();
    // The callback holds this fixture's address while the store outlives it, hence the unsubscribe
    // in TearDown.
    token_ = store().subscribe([this] { ++signals_; });
  }
  void TearDown() override { store().unsubscribe(token_); }
  RuntimeStore& store() { return RuntimeStore::shared(); }

  int signals_ = 0;
  RuntimeStore::Token token_ = 0;
};

TEST_F(RuntimeStoreTest, ChangesArePostedNotApplied) {
  store().noteServer(true, "http");
  EXPECT_FALSE(store().state().serverRunning);
  MainQueue::drain();
  EXPECT_TRUE(store().state().serverRunning);
  EXPECT_EQ(store().state().transport, "http");
  // One noteServer call is expected to signal twice, where a new confirmation signals once.
  EXPECT_EQ(signals_, 2);
  // Puts the shared store back to a stopped server; the drain has to follow here, as TearDown only
  // unsubscribes.
  store().noteServer(false, "stdio");
  MainQueue::drain();
}

TEST_F(RuntimeStoreTest, KeepsTheNewestFiftyAuditRecords) {
  // One record more than the store keeps: "1" falls off the front, leaving "2" to "51", oldest
  // first. That many also push out records left by other tests, so the exact size holds whatever
  // ran before.
  for (int i = 1; i <= 51; ++i) {
    AuditRecord record;
    record.tool = std::to_string(i);
    store().noteAudit(record);
  }
  MainQueue::drain();
  auto audit = store().state().recentAudit;
  ASSERT_EQ(audit.size(), 50u);
  EXPECT_EQ(audit.front().tool, "2");
  EXPECT_EQ(audit.back().tool, "51");
}

TEST_F(RuntimeStoreTest, PendingConfirmationsAreUniqueById) {
  ConfirmationRequest request;
  request.id = "A";
  store().notePendingConfirmation(request);
  store().notePendingConfirmation(request);
  MainQueue::drain();
  EXPECT_EQ(store().state().pendingConfirmations.size(), 1u);
  // The second request with id "A" neither adds an entry nor signals.
  EXPECT_EQ(signals_, 1);
  store().dropPendingConfirmation("unknown");
  MainQueue::drain();
  EXPECT_EQ(store().state().pendingConfirmations.size(), 1u);
  store().dropPendingConfirmation("A");
  MainQueue::drain();
  EXPECT_TRUE(store().state().pendingConfirmations.empty());
}

TEST_F(RuntimeStoreTest, SignalsWithoutChangeForWorkflowsAndSessions) {
  store().noteWorkflowsChanged();
  store().noteSessionsChanged();
  MainQueue::drain();
  EXPECT_EQ(signals_, 2);
}

TEST_F(RuntimeStoreTest, PausedFromAnotherThreadIsAppliedBeforeReturning) {
  std::atomic<bool> returned = false;
  // Off the main thread notePaused returns only once the change is applied, and that takes a drain
  // on this thread. Joining without the loop would leave each thread waiting for the other.
  std::thread background([&] {
    store().notePaused(true);
    returned = true;
  });
  while (!returned) MainQueue::drain();
  background.join();
  EXPECT_TRUE(store().paused());
  store().notePaused(false);  // on the main thread: at once
  EXPECT_FALSE(store().paused());
}

// A tool call's notes wake no main thread when no one observes the store:
// they are applied at once, in order; once someone observes, they are posted
// again and the observer is told before each change.
TEST(RuntimeStoreActivity, AppliedAtOnceWhileUnobservedAndPostedWhileObserved) {
  RuntimeStore& store = RuntimeStore::shared();
  MainQueue::drain();
  AuditRecord record;
  record.tool = "unobserved";
  store.noteCurrentAction("Wait", std::nullopt);
  store.noteAudit(record);
  EXPECT_EQ(store.state().currentTool, "Wait");
  ASSERT_FALSE(store.state().recentAudit.empty());
  EXPECT_EQ(store.state().recentAudit.back().tool, "unobserved");
  store.noteCurrentAction(std::nullopt, std::nullopt);
  EXPECT_EQ(store.state().currentTool, std::nullopt);

  int signals = 0;
  const auto token = store.subscribe([&] { ++signals; });
  record.tool = "observed";
  store.noteCurrentAction("Wait", std::nullopt);
  store.noteAudit(record);
  // Both notes are still queued, so the values from the unobserved part remain.
  EXPECT_EQ(store.state().currentTool, std::nullopt);
  EXPECT_EQ(store.state().recentAudit.back().tool, "unobserved");
  MainQueue::drain();
  EXPECT_EQ(store.state().currentTool, "Wait");
  EXPECT_EQ(store.state().recentAudit.back().tool, "observed");
  EXPECT_GT(signals, 0);
  store.unsubscribe(token);
  // With the observer gone the note applies without a drain, which also leaves no current tool
  // behind.
  store.noteCurrentAction(std::nullopt, std::nullopt);
  EXPECT_EQ(store.state().currentTool, std::nullopt);
}

}  // namespace
}  // namespace nurlo
