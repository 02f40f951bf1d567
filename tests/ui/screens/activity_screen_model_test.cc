// The Activity tab's filter, bursts and flow making, over the preview
// service and over a fake that records the calls.
#include "ui/screens/activity_screen_model.h"

#include <gtest/gtest.h>

#include "support/main_queue.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/mock/preview_samples.h"
#include "ui/recording_agent_service.h"

namespace nurlo::ui {
namespace {

TEST(ActivityScreenModel, EmptyTexts) {
  RecordingAgentService service;
  ActivityScreenModel model(service);
  EXPECT_TRUE(model.bursts().empty());
  EXPECT_EQ(model.emptyText(), "Nothing yet. Every tool call an assistant makes will appear here.");
  model.query = "zz";
  EXPECT_EQ(model.emptyText(), "No activity matches zz");
  model.query = "  ";
  EXPECT_EQ(model.emptyText(), "No activity matches   ");
}

TEST(ActivityScreenModel, FilterMatchesSummaryToolAndClientInAnyCase) {
  MockAgentService service(kit::AgentStatus::acting);
  ActivityScreenModel model(service);
  struct Case {
    const char* query;
    size_t kept;
  };
  for (const Case& c : {Case{" \n ", 6}, Case{"ITERM", 2}, Case{"read_TEXT", 1}, Case{" claude desktop ", 2},
                        Case{"safari", 0}, Case{"zz", 0}}) {
    model.query = c.query;
    EXPECT_EQ(model.filtered().size(), c.kept) << c.query;
  }
  MainQueue::drain();
}

TEST(ActivityScreenModel, PreviewTimelineHasThreeBurstsNewestFirst) {
  MockAgentService service(kit::AgentStatus::acting);
  ActivityScreenModel model(service);
  const auto bursts = model.bursts();
  ASSERT_EQ(bursts.size(), 3u);
  EXPECT_EQ(bursts[0].id, "captured-iterm-cleanup");
  EXPECT_EQ(bursts[0].entries.size(), 3u);
  EXPECT_TRUE(bursts[0].canBecomeFlow());
  EXPECT_EQ(bursts[1].client, "Claude Desktop");
  EXPECT_EQ(bursts[1].entries.size(), 2u);
  EXPECT_TRUE(bursts[1].canBecomeFlow());
  EXPECT_EQ(bursts[2].entries.size(), 1u);
  EXPECT_FALSE(bursts[2].canBecomeFlow());
  EXPECT_EQ(ActivityScreenModel::resultWord(bursts[2].entries[0].result), "Blocked");
  EXPECT_TRUE(ActivityScreenModel::isBad(bursts[2].entries[0].result));
  EXPECT_EQ(ActivityScreenModel::resultWord(kit::ActivityEntry::Result::allowed), "Done");
  EXPECT_EQ(ActivityScreenModel::resultWord(kit::ActivityEntry::Result::withdrawn), "Withdrawn");
  EXPECT_EQ(ActivityScreenModel::resultWord(kit::ActivityEntry::Result::stopped), "Stopped");
  EXPECT_TRUE(ActivityScreenModel::isBad(kit::ActivityEntry::Result::stopped));
  // Nothing happened: neither done nor refused.
  EXPECT_EQ(ActivityScreenModel::resultWord(kit::ActivityEntry::Result::notRun), "Not run");
  EXPECT_FALSE(ActivityScreenModel::isBad(kit::ActivityEntry::Result::notRun));
  EXPECT_TRUE(ActivityScreenModel::isQuiet(kit::ActivityEntry::Result::notRun));
  EXPECT_FALSE(ActivityScreenModel::isQuiet(kit::ActivityEntry::Result::done));

  // Accepting the capture through the model saves it on the preview service.
  EXPECT_TRUE(model.createFlow(bursts[0]));
  EXPECT_EQ(service.workflows().front().id(), "captured-iterm-cleanup");
  EXPECT_TRUE(service.pendingWorkflows().empty());
  MainQueue::drain();
}

// A burst becomes a flow only through its pending capture, where the
// recorder kept its calls' arguments (secrets hidden): calls outside a
// capture (a replay's, say) left none, and a capture already saved is a flow
// already made, so a second press has nothing to make.
TEST(ActivityScreenModel, CreateFlowIsOfferedOnlyWhereThePendingCaptureKeepsTheArguments) {
  RecordingAgentService service;
  service.activityList = PreviewSamples::activityFixture();
  service.pendingList = PreviewSamples::pendingWorkflowFixture();
  ActivityScreenModel model(service);
  const auto bursts = model.bursts();
  ASSERT_EQ(bursts.size(), 3u);
  struct Case {
    size_t burst;
    bool pending;
    bool offered;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0, true, true, {"accept captured-iterm-cleanup"}},
      {0, false, false, {}},  // saved already
      {1, true, false, {}},   // no capture: the calls' arguments are unknown
      {2, true, false, {}},   // one call
  };
  for (const auto& c : cases) {
    service.calls.clear();
    service.pendingList = c.pending ? PreviewSamples::pendingWorkflowFixture() : std::vector<kit::WorkflowSnapshot>{};
    EXPECT_TRUE(bursts[1].canBecomeFlow());
    EXPECT_EQ(model.offersFlow(bursts[c.burst]), c.offered) << c.burst << " " << c.pending;
    // This service saves nothing it is asked to: no flow is said to be made.
    EXPECT_FALSE(model.createFlow(bursts[c.burst])) << c.burst << " " << c.pending;
    EXPECT_EQ(service.calls, c.calls) << c.burst << " " << c.pending;
  }
}

}  // namespace
}  // namespace nurlo::ui
