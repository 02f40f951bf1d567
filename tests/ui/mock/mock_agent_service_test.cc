// The preview service: its sample state and what each operation does to it.
#include "ui/mock/mock_agent_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "support/main_queue.h"
#include "support/user_date_format.h"
#include "ui/mock/preview_samples.h"

namespace nurlo::ui {
namespace {

using Clock = std::chrono::system_clock;
using kit::AgentStatus;
// Id of the sample flow most tests act on; its steps are those of workflowFixture().front().
constexpr const char* kSample = "yahoo-finance-portfolio";

class MockAgentServiceTest : public ::testing::Test {
 protected:
  // The queue outlives a single test, so work left in it would run during a later one. The
  // services local to the test body are already destroyed here, so what is still queued must not
  // need them.
  void TearDown() override { MainQueue::drain(); }

  // Returns a copy, so a test has to call it again after each change. An unknown id records a
  // failure and hands back the first flow, which lets the test run on but needs at least one flow
  // to exist.
  static kit::WorkflowSnapshot saved(const MockAgentService& service, const std::string& id = kSample) {
    for (const auto& flow : service.workflows())
      if (flow.id() == id) return flow;
    ADD_FAILURE() << "no workflow " << id;
    return service.workflows().front();
  }

  static std::vector<std::string> plainTexts(const kit::WorkflowSnapshot& flow) {
    std::vector<std::string> texts;
    for (const auto& step : flow.steps()) texts.push_back(step.plainLanguage);
    return texts;
  }

  // Reads the number stored in each step rather than its index, so comparing with 1, 2, 3… shows
  // whether the service renumbered.
  static std::vector<int64_t> numbers(const kit::WorkflowSnapshot& flow) {
    std::vector<int64_t> result;
    for (const auto& step : flow.steps()) result.push_back(step.number);
    return result;
  }
};

TEST_F(MockAgentServiceTest, StartsWithTheSamplesAndOnlyAConfirmationStatusHasARequest) {
  for (AgentStatus status : {AgentStatus::confirmationRequired, AgentStatus::acting, AgentStatus::offline}) {
    MockAgentService service(status);
    EXPECT_EQ(service.status(), status);
    const bool asks = status == AgentStatus::confirmationRequired;
    // ASSERT, not EXPECT, because the lines below index the first element.
    ASSERT_EQ(service.pendingConfirmations().size(), asks ? 1u : 0u);
    if (asks) {
      EXPECT_EQ(service.pendingConfirmations()[0], PreviewSamples::shellRequest());
    }
    EXPECT_EQ(service.activity().size(), 6u);
    EXPECT_EQ(service.clients().size(), 9u);
    EXPECT_EQ(service.sessions(), std::vector{PreviewSamples::liveSession()});
    EXPECT_EQ(service.mcpHTTPURL(), "http://127.0.0.1:8000/mcp");
    EXPECT_TRUE(service.configPath().ends_with("/.nurlo/config.json"));
  }
  const auto flow = PreviewSamples::workflowFixture().front();
  // The count is stored apart from the list of steps, so the sample could disagree with itself.
  EXPECT_EQ(flow.stepCount(), static_cast<int64_t>(flow.steps().size()));
  EXPECT_TRUE(flow.searchIndex().matches("yahoo portfolio"));
}

TEST_F(MockAgentServiceTest, TwoServicesShareIdsAndTimes) {
  MockAgentService first(AgentStatus::acting);
  MockAgentService second(AgentStatus::confirmationRequired);
  // These compare whole values, ids and times included, so the samples may not take fresh random
  // ids or the current time for each service.
  EXPECT_EQ(first.activity(), second.activity());
  EXPECT_EQ(first.sessions(), second.sessions());
  EXPECT_EQ(first.workflows(), second.workflows());
  EXPECT_EQ(second.pendingConfirmations()[0].id, PreviewSamples::shellRequest().id);
}

TEST_F(MockAgentServiceTest, AnswerAndEmergencyStop) {
  struct Case {
    std::optional<kit::Grant::Lifetime> lifetime;
    AgentStatus status;
  };
  // No lifetime means the request was denied, which blocks the agent. Either kind of grant sets it
  // acting, and in all three cases the request leaves the list.
  for (const Case& c : {Case{std::nullopt, AgentStatus::blocked}, Case{kit::Grant::Lifetime::persistent, AgentStatus::acting},
                        Case{kit::Grant::Lifetime::once, AgentStatus::acting}}) {
    MockAgentService service(AgentStatus::confirmationRequired);
    service.answer(PreviewSamples::shellRequest(), c.lifetime);
    EXPECT_TRUE(service.pendingConfirmations().empty());
    EXPECT_EQ(service.status(), c.status);
  }
  MockAgentService service(AgentStatus::confirmationRequired);
  service.answer(PreviewSamples::fileRequest(), std::nullopt);  // not pending: the list stays, the status changes
  EXPECT_EQ(service.pendingConfirmations().size(), 1u);
  EXPECT_EQ(service.status(), AgentStatus::blocked);

  service.emergencyStop();
  EXPECT_EQ(service.status(), AgentStatus::emergencyStopped);
  service.resume();
  EXPECT_EQ(service.status(), AgentStatus::acting);
  // The shell request was still pending when the stop came. Resuming brings back the acting status
  // but neither the request nor the live session.
  EXPECT_TRUE(service.sessions().empty());
  EXPECT_TRUE(service.pendingConfirmations().empty());
}

TEST_F(MockAgentServiceTest, RenameKeepsTheNameAsGiven) {
  MockAgentService service(AgentStatus::acting);
  // The outer spaces survive here, unlike in createWorkflowFromActivity(), where "  Pause  "
  // becomes "Pause".
  service.renameWorkflow(kSample, "  Portfolio  ");
  EXPECT_EQ(saved(service).name(), "  Portfolio  ");
  // Copied before the call, so the comparison shows that an unknown id leaves the whole list as it
  // was.
  const auto before = service.workflows();
  service.renameWorkflow("nothing-here", "Other");
  EXPECT_EQ(service.workflows(), before);
}

TEST_F(MockAgentServiceTest, MovingAndDeletingStepsRenumbers) {
  const auto original = plainTexts(PreviewSamples::workflowFixture().front());
  struct Case {
    int64_t step, to;
    bool moves;
  };
  // Steps count from 1 and the sample has seven. 7 to 1 is a real move, 8 lies past the end, and 0
  // is below the range both as source and as target; the last three must change nothing.
  for (const Case& c : {Case{7, 1, true}, Case{7, 8, false}, Case{0, 1, false}, Case{1, 0, false}}) {
    MockAgentService service(AgentStatus::acting);
    service.moveWorkflowStep(kSample, c.step, c.to);
    const auto flow = saved(service);
    EXPECT_EQ(numbers(flow), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7})) << c.step << "→" << c.to;
    auto expected = original;
    // Moving the last step to the front is a rotation by one: 1 2 3 4 5 6 7 becomes 7 1 2 3 4 5 6.
    // The numbers still read 1 to 7, because they follow the position and not the step.
    if (c.moves) std::rotate(expected.begin(), expected.end() - 1, expected.end());
    EXPECT_EQ(plainTexts(flow), expected) << c.step << "→" << c.to;
  }
  MockAgentService service(AgentStatus::acting);
  service.deleteWorkflowStep(kSample, 4);
  const auto flow = saved(service);
  EXPECT_EQ(numbers(flow), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(flow.stepCount(), 6);
  // With step 4 gone, old step 5 is now number 4, at index 3, and the result step is 7, one past
  // the six that remain.
  EXPECT_EQ(flow.resultStep(), 7);
  EXPECT_EQ(flow.steps()[3].plainLanguage, "Press My Holdings");
  // 7 was a valid number before the first deletion; now it is out of range, so the count stays at
  // 6.
  service.deleteWorkflowStep(kSample, 7);
  EXPECT_EQ(saved(service).stepCount(), 6);
}

TEST_F(MockAgentServiceTest, ArgumentsAreReplacedNeverAdded) {
  MockAgentService service(AgentStatus::acting);
  // Three cases: step 1 already has a "name", which is replaced; step 4 has no arguments, so
  // "title" is dropped; the third id belongs to a pending flow, which this call must leave alone.
  service.setWorkflowArgument(kSample, 1, "name", "Safari");
  service.setWorkflowArgument(kSample, 4, "title", "Cash");
  service.setWorkflowArgument("captured-iterm-cleanup", 3, "text", "secret");
  const auto flow = saved(service);
  EXPECT_EQ(flow.steps()[0].arguments, (std::vector<kit::WorkflowArgumentSnapshot>{{"name", "Safari", false}}));
  EXPECT_TRUE(flow.steps()[3].arguments.empty());
  EXPECT_EQ(service.pendingWorkflows(), PreviewSamples::pendingWorkflowFixture());
  // The search index has to follow the edit, or the flow could not be found by its new argument.
  EXPECT_TRUE(flow.searchIndex().matches("safari"));
}

TEST_F(MockAgentServiceTest, Schedules) {
  using K = kit::WorkflowScheduleKind;
  const auto lastRun = PreviewSamples::workflowFixture().front().schedule().lastRunAt;
  struct Case {
    K kind;
    std::optional<double> every;
    std::optional<double> nextIn;  // seconds from now
    std::optional<double> custom;
  };
  // Hourly gives a next run in 3600 seconds, off gives none, and custom uses the 90 seconds passed
  // in and keeps them as its interval. Once, with no date given, is due at once, hence the offset
  // of 0.
  for (const Case& c : {Case{K::hourly, std::nullopt, 3600, std::nullopt}, Case{K::off, std::nullopt, std::nullopt, std::nullopt},
                        Case{K::custom, 90, 90, 90}, Case{K::once, std::nullopt, 0, std::nullopt}}) {
    MockAgentService service(AgentStatus::acting);
    // The service reads the clock itself, so the exact time is unknown. It must fall between the
    // two readings, each shifted by the offset: for hourly, from before + 3600 s to after + 3600
    // s.
    const auto before = Clock::now();
    service.setWorkflowSchedule(kSample, c.kind, std::nullopt, c.every);
    const auto after = Clock::now();
    const auto schedule = saved(service).schedule();
    EXPECT_EQ(schedule.kind, c.kind);
    EXPECT_EQ(schedule.isEnabled, c.kind != K::off);
    EXPECT_EQ(schedule.lastRunAt, lastRun);
    EXPECT_EQ(schedule.customInterval, c.custom);
    ASSERT_EQ(schedule.nextRunAt.has_value(), c.nextIn.has_value());
    if (c.nextIn) {
      const auto offset = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*c.nextIn));
      EXPECT_GE(*schedule.nextRunAt, before + offset);
      EXPECT_LE(*schedule.nextRunAt, after + offset);
    }
  }
}

TEST_F(MockAgentServiceTest, CreatingFromActivity) {
  MockAgentService service(AgentStatus::acting);
  std::vector<kit::Uuid> all;
  for (const auto& entry : service.activity()) all.push_back(entry.id);
  const auto before = Clock::now();
  service.createWorkflowFromActivity(all, std::nullopt);
  const auto after = Clock::now();
  const auto flow = service.workflows().front();
  std::vector<std::string> calls, dependent;
  for (const auto& step : flow.steps()) {
    calls.push_back(step.call);
    if (step.isCoordinateDependent) dependent.push_back(step.call);
  }
  // Six activity entries give five steps here, so a step is not made for each entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"read_text", "Click", "press_element", "Type", "apps_launch"}));
  EXPECT_EQ(plainTexts(flow).front(), "Read ~/Documents/tax");
  EXPECT_EQ(dependent, std::vector<std::string>{"Click"});
  EXPECT_EQ(flow.coordinateDependentCount(), 1);
  // The default name holds the time of creation, and the displayed time may tick over during the
  // call, so either reading is accepted.
  EXPECT_TRUE(flow.name() == "Flow — " + UserDateFormat::dayMonthTime(before) ||
              flow.name() == "Flow — " + UserDateFormat::dayMonthTime(after))
      << flow.name();
  EXPECT_EQ(service.workflows().size(), 2u);

  // The same id given twice makes one step, and the name is trimmed.
  service.createWorkflowFromActivity({service.activity()[1].id, service.activity()[1].id}, "  Pause  ");
  EXPECT_EQ(plainTexts(service.workflows().front()), std::vector<std::string>{"Waited 2.0s"});
  EXPECT_EQ(service.workflows().front().name(), "Pause");

  // An id that matches no entry creates nothing: the count stays at 3, the sample and the two
  // flows made above.
  service.createWorkflowFromActivity({kit::Uuid::stable("elsewhere")}, std::nullopt);
  EXPECT_EQ(service.workflows().size(), 3u);
}

TEST_F(MockAgentServiceTest, MergingAndAccepting) {
  MockAgentService service(AgentStatus::acting);
  // A merge needs two flows that can be found. One id, or two of which one is missing, leaves the
  // list alone.
  service.mergeWorkflows({kSample}, std::nullopt);
  service.mergeWorkflows({kSample, "missing"}, std::nullopt);
  EXPECT_EQ(service.workflows().size(), 1u);

  // Unlike activity ids, a repeated flow id counts twice: 7 + 7 steps, renumbered up to 14, with
  // both names joined. The merged flow has no result step.
  service.mergeWorkflows({kSample, kSample}, std::nullopt);
  const auto merged = service.workflows().front();
  EXPECT_EQ(merged.name(), "Check Yahoo Finance portfolio + Check Yahoo Finance portfolio");
  EXPECT_EQ(merged.stepCount(), 14);
  EXPECT_EQ(merged.steps().back().number, 14);
  EXPECT_FALSE(merged.resultStep());
  EXPECT_EQ(service.workflows().size(), 2u);

  // Accepting moves the flow from the pending list to the front of the saved ones and clears where
  // it was captured from.
  service.acceptPendingWorkflow("captured-iterm-cleanup");
  EXPECT_TRUE(service.pendingWorkflows().empty());
  EXPECT_EQ(service.workflows().front().id(), "captured-iterm-cleanup");
  EXPECT_FALSE(service.workflows().front().capturedFrom());
}

TEST_F(MockAgentServiceTest, MessagesAccountAndGallery) {
  MockAgentService service(AgentStatus::acting);
  EXPECT_EQ(service.reloadMCPClients(), "Cursor, Claude Desktop, Claude Code and OpenClaw were configured and started.");
  // The second reload returns the same text as the first, so the order in which the two arguments
  // are evaluated does not matter.
  EXPECT_EQ(service.lastReloadMessage(), service.reloadMCPClients());
  service.reportGalleryPost("seed-focus", kit::GalleryReportReason::other);
  EXPECT_EQ(service.lastCommunityError(), "Reported seed-focus as Something else.");

  // Publishing takes a login: the same call leaves one post here and makes it two after
  // loginAccount(), which also clears the last community error.
  service.publishWorkflowToGallery(kSample);
  EXPECT_EQ(service.galleryPosts().size(), 1u);
  service.loginAccount("noor@example.com", "unused");
  EXPECT_FALSE(service.lastCommunityError());
  service.publishWorkflowToGallery(kSample);
  ASSERT_EQ(service.galleryPosts().size(), 2u);
  EXPECT_EQ(service.galleryPosts().front().creatorName, "noor@example.com");
  EXPECT_EQ(service.galleryPosts().front().title, "Check Yahoo Finance portfolio");
  // Blocking goes by creator id, not by the name shown on the post, and takes the count from two
  // back to one.
  service.blockGalleryCreator("creator-noor");
  EXPECT_EQ(service.galleryPosts().size(), 1u);
}

TEST_F(MockAgentServiceTest, ObserversHearEveryChange) {
  MockAgentService service(AgentStatus::acting);
  int notices = 0;
  service.subscribe([&] { ++notices; });
  service.pause();
  service.deleteWorkflow("nothing-here");  // removals write back even when nothing matched
  // Notices may still be queued, so the count is read after the drain. Two changes give two
  // notices; they are not merged into one.
  MainQueue::drain();
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(service.status(), AgentStatus::paused);
}

}  // namespace
}  // namespace nurlo::ui
