// The Flows tab's list, merging, detail and step cards, over a fake that
// records the calls and over the preview service.
#include "ui/screens/flows_screen_model.h"

#include <gtest/gtest.h>

#include "support/main_queue.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/recording_agent_service.h"

namespace nurlo::ui {
namespace {

using Clock = std::chrono::system_clock;
using Strings = std::vector<std::string>;

Clock::time_point at(int second) { return Clock::time_point(std::chrono::seconds(1'800'000'000 + second)); }

kit::WorkflowRunSnapshot runAt(int second) {
  return {at(second), true, std::nullopt, std::nullopt, kit::WorkflowRunTrigger::manual, 10, "done"};
}

Strings ids(const std::vector<kit::WorkflowSnapshot>& flows) {
  Strings result;
  for (const auto& flow : flows) result.push_back(flow.id());
  return result;
}

TEST(FlowsScreenModel, EmptyTextsAndStepCounts) {
  RecordingAgentService service;
  FlowsScreenModel model(service);
  EXPECT_EQ(model.emptyText(), "No flows yet. Select actions on Activity and create one.");
  model.query = "zz";
  EXPECT_EQ(model.emptyText(), "No flow matches zz");
  for (auto [count, text] : {std::pair{1, "1 step"}, {0, "0 steps"}, {12, "12 steps"}})
    EXPECT_EQ(FlowsScreenModel::stepCountText(count), text);
  EXPECT_EQ(model.selected(), std::nullopt);
}

TEST(FlowsScreenModel, FilterKeepsTheServicesOrderAndNeedsEveryWord) {
  RecordingAgentService service;
  service.workflowList = {testFlow("b", "Safari docs tab"), testFlow("a", "Open Safari"), testFlow("c", "Mail")};
  FlowsScreenModel model(service);
  struct Case {
    const char* query;
    Strings listed;
  };
  for (const Case& c : {Case{"  ", {"b", "a", "c"}}, Case{"safari", {"b", "a"}}, Case{"safari docs", {"b"}},
                        Case{"safari qqxyz", {}}}) {
    model.query = c.query;
    EXPECT_EQ(ids(model.listed()), c.listed) << c.query;
  }
}

TEST(FlowsScreenModel, ChoosingAndMergingInTheOrderChosen) {
  RecordingAgentService service;
  service.workflowList = {testFlow("a", "A"), testFlow("b", "B")};
  service.onMerge = [&] { service.workflowList.insert(service.workflowList.begin(), testFlow("ba", "B + A")); };
  FlowsScreenModel model(service);
  model.selectRow(service.workflowList[0]);

  model.toggleMerge("b");
  EXPECT_TRUE(model.showsCombineCaption());
  EXPECT_FALSE(model.showsCombine());
  model.toggleMerge("a");
  EXPECT_TRUE(model.showsCombine());
  model.toggleMerge("b");
  EXPECT_FALSE(model.showsCombine());
  model.toggleMerge("b");
  EXPECT_EQ(model.mergeIds, (Strings{"a", "b"}));
  EXPECT_EQ(model.selectedId, "a");  // toggles never select

  model.mergeIds = {"b", "a"};
  model.merge();
  EXPECT_EQ(service.calls, Strings{"merge b a"});
  EXPECT_EQ(model.selectedId, "ba");
  EXPECT_EQ(model.draftName, "B + A");
  EXPECT_TRUE(model.mergeIds.empty());
  EXPECT_EQ(ids(model.listed()), (Strings{"ba", "a", "b"}));

  // Nothing new: the first flow is selected, and the choice is emptied anyway.
  service.onMerge = nullptr;
  model.mergeIds = {"a", "gone"};
  model.merge();
  EXPECT_EQ(model.selectedId, "ba");
  EXPECT_TRUE(model.mergeIds.empty());
}

TEST(FlowsScreenModel, RenameRunAndDelete) {
  RecordingAgentService service;
  service.workflowList = {testFlow("a", "A", {}, at(0), {runAt(0)}), testFlow("b", "B")};
  FlowsScreenModel model(service);
  model.selectRow(service.workflowList[0]);
  EXPECT_EQ(FlowsScreenModel::summaryLine(*model.selected()), "0 steps · Last run worked");

  model.draftName = "  Morning  ";
  model.commitName();
  model.draftName = " \n ";
  model.commitName();
  model.draftName = "A";
  model.commitName();  // the stored name: nothing to store
  EXPECT_EQ(service.calls, Strings{"rename a [Morning]"});
  EXPECT_EQ(model.draftName, "A");  // a blank name shows the stored one again

  model.run();
  EXPECT_EQ(model.runTitle("a"), "Running…");
  EXPECT_FALSE(model.canRun("a"));
  EXPECT_EQ(model.runTitle("b"), "Run");
  model.run();  // disabled while running
  model.reconcile();  // a publication without a new result
  EXPECT_EQ(model.runTitle("a"), "Running…");

  // A new run whose result time stays the same (whole seconds) still ends it.
  service.workflowList[0] = testFlow("a", "A", {}, at(0), {runAt(1), runAt(0)});
  model.reconcile();
  EXPECT_EQ(model.runTitle("a"), "Run");
  model.run();
  service.workflowList[0] = testFlow("a", "A", {}, at(5), {runAt(1), runAt(0)});
  model.reconcile();
  EXPECT_EQ(model.runTitle("a"), "Run");
  EXPECT_EQ(service.calls, (Strings{"rename a [Morning]", "run a", "run a"}));

  model.mergeIds = {"b", "a"};
  model.deleteSelected();
  EXPECT_EQ(service.calls.back(), "delete a");
  EXPECT_EQ(model.selectedId, std::nullopt);
  EXPECT_EQ(model.mergeIds, Strings{"b"});
}

TEST(FlowsScreenModel, RunOutcome) {
  using Outcome = FlowsScreenModel::RunOutcome;
  struct Case {
    bool succeeded;
    std::optional<int64_t> step;
    const char* text;
    Outcome outcome;
    const char* words;
  };
  const Case cases[] = {
      {true, 2, "Done.", Outcome::worked, "Last run worked"},
      // Held by the emergency stop, or cancelled, before a step ran.
      {false, std::nullopt, "Stopped at step 1.", Outcome::stopped, "Last run stopped"},
      {false, std::nullopt, "Cancelled at step 3.", Outcome::stopped, "Last run stopped"},
      // A step that failed, a run refused before it began, and texts that
      // only look like a stop stay failures.
      {false, 2, "Step 2 files_read failed: Stopped at step 1.", Outcome::failed, "Last run failed"},
      {false, 1, "Stopped at step 1.", Outcome::failed, "Last run failed"},
      {false, std::nullopt, "Step 1 would write over ~/a.txt, which already exists. Move or rename it, then run again.",
       Outcome::failed, "Last run failed"},
      {false, std::nullopt, "Stopped at step .", Outcome::failed, "Last run failed"},
      {false, std::nullopt, "Stopped at step 1. And more", Outcome::failed, "Last run failed"},
  };
  for (const Case& c : cases) {
    const kit::WorkflowResultSnapshot result{at(0), c.succeeded, c.step, std::nullopt, c.text};
    EXPECT_EQ(FlowsScreenModel::outcome(result), c.outcome) << c.text;
    EXPECT_STREQ(FlowsScreenModel::outcomeText(FlowsScreenModel::outcome(result)), c.words) << c.text;
  }
}

TEST(FlowsScreenModel, PreviewFlowDetailAndCards) {
  MockAgentService service(kit::AgentStatus::acting);
  FlowsScreenModel model(service);
  model.selectRow(service.workflows().front());
  const auto flow = *model.selected();
  EXPECT_EQ(model.draftName, "Check Yahoo Finance portfolio");
  EXPECT_EQ(FlowsScreenModel::summaryLine(flow), "7 steps · Last run worked");
  EXPECT_TRUE(FlowsScreenModel::resultLine(flow)->starts_with("My Holdings — 16 Aug\n"));
  EXPECT_EQ(model.stepSummary(flow.steps()[0]), "Google Chrome");

  model.toggleExpanded(3);
  auto& website = model.field(3, flow.steps()[2].arguments[0]);
  website.draft = "https://example.com/portfolio";
  model.commitField(3, "url");
  model.moveStep(7, 6);
  model.reconcile();
  EXPECT_TRUE(model.isExpanded(3));  // cards keep their state across a publication
  const auto edited = *model.selected();
  EXPECT_EQ(edited.steps()[2].arguments[0].value, "https://example.com/portfolio");
  EXPECT_EQ(edited.steps()[5].plainLanguage, "Read Stock Portfolio Management");

  model.deleteStep(1);
  EXPECT_EQ(model.selected()->stepCount(), 6);
  MainQueue::drain();
}

TEST(FlowsScreenModel, FieldDraftsFollowTheStoredValue) {
  RecordingAgentService service;
  const kit::WorkflowStepSnapshot step{1, "Open", "apps_launch", false, {{"name", "Safari", false}}};
  service.workflowList = {testFlow("a", "A", {step}), testFlow("b", "B", {step})};
  FlowsScreenModel model(service);
  model.selectRow(service.workflowList[0]);
  const auto& argument = step.arguments[0];
  EXPECT_EQ(model.field(1, argument).draft, "Safari");
  EXPECT_EQ(model.fieldPlaceholder(1, argument), "App");
  EXPECT_EQ(model.fieldWarning(1, argument), std::nullopt);

  model.field(1, argument).draft = "";
  model.commitField(1, "name");  // the empty text is sent as it is
  EXPECT_EQ(service.calls, Strings{"argument a 1 name []"});
  EXPECT_EQ(model.field(1, argument).draft, "Safari");  // not stored: the field shows the stored value again

  EXPECT_EQ(model.field(1, {"name", "Mail", false}).draft, "Mail");  // a new stored value replaces the draft
  model.field(1, argument).draft = "Notes";
  model.toggleExpanded(1);
  model.selectRow(service.workflowList[1]);  // leaving the flow stores the draft, then drops it and expansion
  EXPECT_EQ(service.calls.back(), "argument a 1 name [Notes]");
  EXPECT_FALSE(model.isExpanded(1));
  EXPECT_EQ(model.field(1, argument).draft, "Safari");
}

// What a field or the name shows when the user leaves it (Return, Tab, a
// click elsewhere: the field's editing ends), collapses its card, moves
// on to another flow or presses Run is what is stored, before the run; a
// field left as stored stores nothing, and so does an empty field over a
// value hidden when recorded.
TEST(FlowsScreenModel, WhatTheFieldsShowIsStoredWhenLeftAndBeforeARun) {
  const kit::WorkflowStepSnapshot step{
      1, "Write", "files_write", false, {{"path", "/tmp/a.txt", false}, {"content", "[redacted 6]", true}}};
  enum class Leave { field, collapse, otherFlow, run };
  struct Case {
    const char* path;
    const char* content;
    Leave leave;
    Strings calls;
  };
  const Case cases[] = {
      {"/tmp/b.txt", "", Leave::field, {"argument a 1 path [/tmp/b.txt]"}},
      {"/tmp/b.txt", "", Leave::run, {"argument a 1 path [/tmp/b.txt]", "run a"}},
      {"/tmp/b.txt", "final", Leave::run,
       {"argument a 1 content [final]", "argument a 1 path [/tmp/b.txt]", "run a"}},
      {"/tmp/a.txt", "final", Leave::collapse, {"argument a 1 content [final]"}},
      {"/tmp/b.txt", "", Leave::otherFlow, {"argument a 1 path [/tmp/b.txt]"}},
      {"/tmp/a.txt", "", Leave::field, {}},
      {"/tmp/a.txt", "", Leave::run, {"run a"}},
      {"/tmp/a.txt", "", Leave::collapse, {}},
  };
  for (const auto& c : cases) {
    RecordingAgentService service;
    service.workflowList = {testFlow("a", "A", {step}), testFlow("b", "B")};
    FlowsScreenModel model(service);
    model.selectRow(service.workflowList[0]);
    model.toggleExpanded(1);
    model.field(1, step.arguments[0]).draft = c.path;
    model.field(1, step.arguments[1]).draft = c.content;
    switch (c.leave) {
      case Leave::field:
        model.commitField(1, "path");
        model.commitField(1, "content");
        model.commitField(1, "path");  // left again, unchanged since
        break;
      case Leave::collapse: model.toggleExpanded(1); break;
      case Leave::otherFlow: model.selectRow(service.workflowList[1]); break;
      case Leave::run: model.run(); break;
    }
    EXPECT_EQ(service.calls, c.calls) << c.path << " " << c.content << " " << static_cast<int>(c.leave);
  }

  // The name too: left renamed, left unchanged, and renamed then run.
  RecordingAgentService service;
  service.workflowList = {testFlow("a", "A", {step})};
  FlowsScreenModel model(service);
  model.selectRow(service.workflowList[0]);
  model.commitName();
  model.draftName = "Weekly";
  model.run();
  EXPECT_EQ(service.calls, (Strings{"rename a [Weekly]", "run a"}));
}

TEST(FlowsScreenModel, AHiddenArgumentIsAnEmptyFieldThatSaysSoAndStaysHiddenInTheSummary) {
  MockAgentService service(kit::AgentStatus::acting);
  service.acceptPendingWorkflow("captured-iterm-cleanup");
  FlowsScreenModel model(service);
  model.selectRow(service.workflows().front());
  const auto secret = model.selected()->steps()[2].arguments[1];
  ASSERT_TRUE(secret.isRedacted);
  EXPECT_TRUE(model.field(3, secret).masked);
  EXPECT_EQ(model.field(3, secret).draft, "");
  EXPECT_EQ(model.fieldPlaceholder(3, secret), "hidden when recorded");
  EXPECT_EQ(model.fieldWarning(3, secret), FlowsScreenModel::kSecretWarning);
  EXPECT_EQ(model.stepSummary(model.selected()->steps()[2]), "Hidden");

  model.field(3, secret).draft = "hunter2";
  model.commitField(3, "text");
  model.reconcile();
  const auto stored = model.selected()->steps()[2];
  EXPECT_EQ(stored.arguments[1], (kit::WorkflowArgumentSnapshot{"text", "hunter2", false}));  // stored in plain
  EXPECT_EQ(model.field(3, stored.arguments[1]).draft, "hunter2");
  EXPECT_EQ(model.fieldWarning(3, stored.arguments[1]), std::nullopt);
  EXPECT_EQ(model.stepSummary(stored), "Hidden");
  MainQueue::drain();
}

}  // namespace
}  // namespace nurlo::ui
