// The rules every dashboard service shares, and the observers' notices.
#include <gtest/gtest.h>

#include <memory>

#include "kit/agent_service_rules.h"
#include "kit/observer_list.h"
#include "support/main_queue.h"

namespace nurlo::kit {
namespace {

// Checks how a service's raw facts become what the dashboard shows, and when observers hear of a
// change. Two tests run tables through static rules: four inputs give a status, and the audit
// texts give a risk, a kind and a result. The last takes one observer list through rounds of
// notify and drain. Its rounds build on each other, since both counters carry over from one to the
// next.
TEST(AgentServiceRules, StatusPrecedence) {
  struct Case {
    bool stopped;
    size_t confirmations;
    bool paused;
    bool running;
    AgentStatus status;
  };
  // Each row turns off the input that decided the row before and leaves the lower ones on, so the
  // table reads as the order of precedence. With 1 confirmation waiting, paused and running change
  // nothing.
  const Case cases[] = {
      {true, 2, true, true, AgentStatus::emergencyStopped}, {false, 1, true, true, AgentStatus::confirmationRequired},
      {false, 0, true, true, AgentStatus::paused},          {false, 0, false, true, AgentStatus::acting},
      {false, 0, false, false, AgentStatus::ready},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AgentServiceRules::status(c.stopped, c.confirmations, c.paused, c.running), c.status);
}

TEST(AgentServiceRules, ActivityRiskKindAndResultFromTheAuditTexts) {
  for (const char* text : {"readOnly", "low"}) EXPECT_EQ(AgentServiceRules::activityRisk(text), RiskLevel::low);
  for (const char* text : {"reversible", "dataChanging", "medium"})
    EXPECT_EQ(AgentServiceRules::activityRisk(text), RiskLevel::medium);
  // A text the rule doesn't know counts as high, even an empty one or a known one in the wrong
  // case, so an unfamiliar entry is never shown as a lower risk.
  for (const char* text : {"externalImpact", "destructive", "sensitive", "", "ReadOnly"})
    EXPECT_EQ(AgentServiceRules::activityRisk(text), RiskLevel::high) << text;

  struct Case {
    const char* outcome;
    bool fallback;
    const char* tool;
    ActivityKind kind;
    ActivityEntry::Result result;
  };
  using R = ActivityEntry::Result;
  // A denial outranks the coordinate fallback, which outranks the tool's name. "deny after fail"
  // holds both words and still reads as blocked, so deny must be tested before fail.
  const Case cases[] = {
      {"policy deny", true, "Shell", ActivityKind::policyDenial, R::blocked},
      {"ok", true, "Shell", ActivityKind::coordinateFallback, R::done},
      {"ok", false, "Shell", ActivityKind::shellCommand, R::done},
      {"failed", false, "files_read", ActivityKind::fileOperation, R::failed},
      {"ok", false, "cleanup_apply", ActivityKind::fileOperation, R::done},
      {"ok", false, "inspect_window", ActivityKind::observation, R::done},
      {"ok", false, "Screenshot", ActivityKind::observation, R::done},
      {"ok", false, "read_text", ActivityKind::observation, R::done},
      {"ok", false, "press_element", ActivityKind::semanticAction, R::done},
      {"Deny", false, "shell", ActivityKind::semanticAction, R::done},  // exact, case-sensitive
      {"deny after fail", false, "x", ActivityKind::policyDenial, R::blocked},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AgentServiceRules::activityKind(c.outcome, c.fallback, c.tool), c.kind) << c.outcome << " " << c.tool;
    EXPECT_EQ(AgentServiceRules::activityResult(c.outcome), c.result) << c.outcome;
  }
}

TEST(ObserverList, NoticesArriveOnTheMainQueueForCurrentObservers) {
  // Runs whatever is already queued, so the counts below come from this test's notices alone.
  MainQueue::drain();
  int first = 0;
  int second = 0;
  auto observers = std::make_unique<ObserverList>();
  ObserverList::Token token = observers->subscribe([&] { ++first; });
  // The token is dropped here, yet this observer is still called later: letting go of a token
  // doesn't unsubscribe.
  observers->subscribe([&] { ++second; });
  observers->notify();
  EXPECT_EQ(first + second, 0);  // not before the main queue runs
  MainQueue::drain();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);

  observers->notify();
  // This falls between notify and drain on purpose. The first observer misses a notice that was
  // already queued, so the subscription counts at delivery, not at the time of notify.
  observers->unsubscribe(token);
  MainQueue::drain();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);

  observers->notify();
  observers.reset();  // a notice still queued outlives the list harmlessly
  MainQueue::drain();
  EXPECT_EQ(second, 2);
}

}  // namespace
}  // namespace nurlo::kit
