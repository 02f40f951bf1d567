// The screens' operations on the server state, the permissions, the
// workflows and the local account and gallery: what reaches the bridge,
// the vault and the gallery, and what is published before each returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/live_agent_service/live_agent_service_harness.h"

namespace nurlo::testing {
namespace {

using ::testing::ElementsAre;
using Clock = std::chrono::system_clock;
using std::chrono::seconds;

// Builds an allowed audit row. The time is given as whole seconds after the clock's epoch, so
// tests can set order and ties with small numbers.
QORVELUIAudit call(std::string id, std::string tool, int at, std::optional<std::string> captureId) {
  QORVELUIAudit row;
  row.id = std::move(id);
  row.at = Clock::time_point(seconds(at));
  row.tool = std::move(tool);
  row.result = "allow";
  row.captureId = std::move(captureId);
  return row;
}

// Only the id and the optional settings address are filled in, since those are what the tests vary
// to steer a request or a settings pane.
kit::SystemPermission permission(const std::string& id, std::optional<std::string> settingsURL = std::nullopt) {
  kit::SystemPermission row;
  row.id = id;
  row.settingsURL = std::move(settingsURL);
  return row;
}

TEST_F(LiveAgentServiceTest, ControlsReachTheBridgeAndArePublishedBeforeTheyReturn) {
  start();
  service->pause();
  EXPECT_EQ(service->status(), kit::AgentStatus::paused);
  service->resume();
  EXPECT_EQ(service->status(), kit::AgentStatus::ready);
  service->emergencyStop();
  EXPECT_EQ(service->status(), kit::AgentStatus::emergencyStopped);
  // Resuming from a stop resets it first; from a pause it only resumes.
  service->resume();
  EXPECT_EQ(service->status(), kit::AgentStatus::ready);
  service->pause();
  service->resume();
  // A single session id reaches the bridge through its plural call, recorded below as endSessions.
  service->endSession(kit::Uuid::stable("one session"));
  service->setCompactReadTextEnabled(true);
  service->setAutoAcceptCookiesEnabled(false);
  EXPECT_TRUE(service->compactReadTextEnabled());
  EXPECT_FALSE(service->autoAcceptCookiesEnabled());
  // The list is matched in order and in full, so a stray reset after a plain pause would fail here
  // just as a missing one after the stop would.
  EXPECT_THAT(bridge->calls, ElementsAre("pause", "resume", "emergencyStop", "resetEmergencyStop", "resume", "pause",
                                         "resume", "endSessions", "setCompactReadText true",
                                         "setAutoAcceptCookies false"));
}

TEST_F(LiveAgentServiceTest, TheConfigFolderIsOpenedOnTheDesktopOrItsPathIsShown) {
  start();
  // Both outcomes run on one service, so the alerts are cleared and the opened paths emptied in
  // each round.
  for (bool opens : {true, false}) {
    desktopOpens = opens;
    alerts->alerts.clear();
    service->openConfigFolder();
    // The open is held on the background queue and happens only when finishBackgroundWork runs it.
    EXPECT_TRUE(openedOnDesktop.empty()) << "off the main thread";
    finishBackgroundWork();
    // Exchanging with an empty list checks this round's path and clears the record for the next
    // round in one step.
    EXPECT_THAT(std::exchange(openedOnDesktop, {}), ElementsAre("/home/test/.nurlo"));
    if (opens) {
      EXPECT_TRUE(alerts->alerts.empty());
    } else {
      ASSERT_EQ(alerts->alerts.size(), 1u);
      EXPECT_EQ(alerts->alerts[0].title, "Config folder");
      // The path must stand alone on the first line; the wording after the line break is left
      // free.
      EXPECT_TRUE(alerts->alerts[0].message.starts_with("/home/test/.nurlo\n")) << alerts->alerts[0].message;
    }
  }
}

TEST_F(LiveAgentServiceTest, AnAnswerCarriesItsLifetimeAndTheCardLeaves) {
  const std::string ids[] = {"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
                             "00000000-0000-4000-8000-000000000003", "00000000-0000-4000-8000-000000000004"};
  // Queued before the start, so the service's first snapshot already holds all four cards.
  for (const std::string& id : ids) bridge->state.confirmations.push_back({.id = id, .tool = "Click"});
  start();
  const std::optional<kit::Grant::Lifetime> lifetimes[] = {kit::Grant::Lifetime::once, kit::Grant::Lifetime::session,
                                                           kit::Grant::Lifetime::persistent, std::nullopt};
  for (const auto& lifetime : lifetimes) {
    // Measured anew in each round because the list shrinks from four cards to none. Taking the
    // front card each time answers them in the order of the ids.
    const size_t before = service->pendingConfirmations().size();
    service->answer(service->pendingConfirmations().front(), lifetime);
    EXPECT_EQ(service->pendingConfirmations().size(), before - 1);
  }
  // An answer without a lifetime is still sent, recorded as (none); the worker test below shows
  // that it denies the call.
  EXPECT_THAT(bridge->calls, ElementsAre("answer " + ids[0] + " once", "answer " + ids[1] + " session",
                                         "answer " + ids[2] + " persistent", "answer " + ids[3] + " (none)"));
  // The status returns to ready once the last card has left.
  EXPECT_EQ(service->status(), kit::AgentStatus::ready);
}

TEST_F(LiveAgentServiceTest, PermissionRequestsAndSettingsPanes) {
  start();
  // The accessibility and screen requests each have their own bridge call. The camera request
  // opens the address it carries instead, and the microphone, which carries none here, reaches
  // neither the bridge nor the desktop.
  service->requestSystemPermission(permission("ax"));
  service->requestSystemPermission(permission("screen"));
  service->requestSystemPermission(permission("camera", "x-apple.systempreferences:camera"));
  service->requestSystemPermission(permission("microphone"));
  EXPECT_THAT(bridge->calls, ElementsAre("requestAccessibilityPermission", "requestScreenRecordingPermission"));
  // One snapshot from the start plus four requests, counting the microphone's, which did nothing
  // else.
  EXPECT_EQ(bridge->snapshots, 5) << "each request refreshes";

  // Speech: asked of the platform; its answer, on another thread, refreshes
  // once more through the main queue.
  service->requestSystemPermission(permission("speech"));
  // The platform's callback is kept by the fake and called by hand further down, so it has to
  // exist before it is indexed.
  ASSERT_EQ(speech->asked.size(), 1u);
  EXPECT_EQ(service->systemPermissions()[2].state, kit::SystemPermission::State::notRequested);
  // The status is changed before the callback runs, so that the refresh it causes can already find
  // the new value.
  speech->status = SpeechAuthorizationStatus::authorized;
  // Joining first makes sure the answer has been posted from the other thread before the main
  // queue is drained.
  std::thread([&] { speech->asked[0](SpeechAuthorizationStatus::authorized); }).join();
  MainQueue::drain();
  EXPECT_EQ(service->systemPermissions()[2].state, kit::SystemPermission::State::granted);
  // Five so far, one for the speech request itself and one for its answer.
  EXPECT_EQ(bridge->snapshots, 7);

  // Drops the request calls so the list below holds only what the settings panes cause.
  bridge->calls.clear();
  service->openSystemSettings(permission("speech"));
  service->openSystemSettings(permission("screen"));
  service->openSystemSettings(permission("ax"));
  service->openSystemSettings(permission("camera"));
  // Screen recording has its own pane. The camera is passed without an address this time and so
  // falls back to the general privacy pane, as accessibility does.
  EXPECT_THAT(bridge->calls, ElementsAre("openScreenRecordingSettings", "openPrivacySettings", "openPrivacySettings"));
  // The opened addresses were not cleared, so the camera entry comes from the earlier request;
  // only the speech entry was added by opening a pane.
  EXPECT_THAT(desktop->openedURLs(),
              ElementsAre("x-apple.systempreferences:camera",
                          "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition"));
  EXPECT_EQ(bridge->snapshots, 7) << "opening a pane does not refresh";
}

TEST_F(LiveAgentServiceTest, TheSpeechAnswerAfterTheServiceIsGoneDoesNothing) {
  start();
  service->requestSystemPermission(permission("speech"));
  service.reset();
  const int before = bridge->snapshots;
  // The fake still holds the callback after the service is destroyed, so calling it must neither
  // reach the old service nor refresh.
  speech->asked[0](SpeechAuthorizationStatus::denied);
  MainQueue::drain();
  EXPECT_EQ(bridge->snapshots, before);
}

TEST_F(LiveAgentServiceTest, WorkflowEditsPassTheirValuesAndRefresh) {
  start();
  // The name is trimmed before it is checked, so one made only of spaces, tabs and line breaks
  // counts as empty and stops short of the bridge.
  service->renameWorkflow("w1", "  \n\t ");
  EXPECT_TRUE(bridge->calls.empty());
  EXPECT_EQ(bridge->snapshots, 1) << "an empty name does not refresh";
  service->renameWorkflow("w1", "  Morning run \n");
  service->mergeWorkflows({"w1"}, "Both");
  service->mergeWorkflows({}, std::nullopt);
  // Start plus one rename. A merge of fewer than two workflows neither reaches the bridge nor
  // refreshes.
  EXPECT_EQ(bridge->snapshots, 2);
  // The order of the ids is kept, as the two recorded merges show. A merge name is passed on with
  // its spaces, unlike a rename.
  service->mergeWorkflows({"w2", "w1"}, std::nullopt);
  service->mergeWorkflows({"w1", "w2"}, "  Both ");
  service->setWorkflowSchedule("w1", kit::WorkflowScheduleKind::everyFiveMinutes, std::nullopt, std::nullopt);
  service->setWorkflowSchedule("w1", kit::WorkflowScheduleKind::custom, std::nullopt, 90.0);
  // An empty argument value is a real value and is passed on, where an empty workflow name is
  // refused.
  service->setWorkflowArgument("w1", 2, "text", "");
  service->moveWorkflowStep("w1", 1, 3);
  service->deleteWorkflowStep("w1", 9);
  service->acceptPendingWorkflow("p1");
  service->discardPendingWorkflow("p2");
  service->deleteWorkflow("w2");
  // Read before the run so that the next check isolates what the run itself adds, which is
  // nothing.
  const int refreshed = bridge->snapshots;
  service->runWorkflow("w1");
  EXPECT_EQ(bridge->snapshots, refreshed) << "a run publishes through the change signal";
  EXPECT_THAT(bridge->calls,
              ElementsAre("renameWorkflow w1 [Morning run]", "mergeWorkflows w2 w1", "mergeWorkflows w1 w2 [  Both ]",
                          "setWorkflowSchedule w1 everyFiveMinutes", "setWorkflowSchedule w1 custom 90.000000",
                          "setWorkflowArgument w1 2 text []", "moveWorkflowStep w1 1 3", "deleteWorkflowStep w1 9",
                          "acceptPendingWorkflow p1", "discardPendingWorkflow p2", "deleteWorkflow w2",
                          "runWorkflow w1"));
  // One for the start and eleven for the edits: a rename, two merges, two schedules, an argument,
  // a step move, a step deletion, an accept, a discard and a workflow deletion.
  EXPECT_EQ(refreshed, 1 + 11);
}

TEST_F(LiveAgentServiceTest, AFlowFromActivityListsTheChosenCallsOldestFirst) {
  // The times are deliberately out of step with the order of the rows: d was recorded after c but
  // carries an earlier time, and b and c share second 105.
  bridge->state.audit = {call("a", "read_text", 100, "cap-1"), call("b", "Click", 105, std::nullopt),
                         call("c", "Type", 105, "cap-1"), call("d", "apps_launch", 90, std::nullopt),
                         call("e", "Wait", 200, std::nullopt)};
  start();
  const auto activity = service->activity();  // newest first: e d c b a
  // An activity entry's id is derived from its audit row's id, and the same text gives the same
  // id, so tests can name entries by letter.
  auto idOf = [&](const std::string& text) { return kit::Uuid::stable(text); };

  // When none of the chosen ids is in the activity, no workflow is made and no refresh follows.
  service->createWorkflowFromActivity({kit::Uuid::stable("nothing"), kit::Uuid::stable("else")}, "None");
  EXPECT_TRUE(bridge->calls.empty());
  EXPECT_EQ(bridge->snapshots, 1);

  // Newest first, one repeated, one no longer there.
  service->createWorkflowFromActivity({idOf("c"), idOf("b"), idOf("a"), idOf("d"), idOf("c"), idOf("gone")}, "Flow");
  // Six ids went in and one workflow comes out with four calls: the repeated c counts once and the
  // unknown id is dropped.
  ASSERT_EQ(bridge->created.size(), 1u);
  const auto& created = bridge->created[0];
  EXPECT_EQ(created.name, "Flow");
  // By time; the two calls of one second keep the order they were made in.
  EXPECT_THAT(created.tools, ElementsAre("apps_launch", "read_text", "Click", "Type"));
  // The lists run in parallel, one position per call, so a call without a capture holds its place
  // with an empty string.
  EXPECT_THAT(created.captureIds, ElementsAre("", "cap-1", "", "cap-1"));
  // The activity is newest first, so c comes before b there. Sorting that order by time alone,
  // even stably, would leave Type ahead of Click; the tie has to fall back to the order the calls
  // were made in.
  EXPECT_THAT(created.timestamps, ElementsAre(Clock::time_point(seconds(90)), Clock::time_point(seconds(100)),
                                              Clock::time_point(seconds(105)), Clock::time_point(seconds(105))));
  EXPECT_EQ(bridge->snapshots, 2);
}

TEST_F(LiveAgentServiceTest, AccountOperationsReportThroughTheLastError) {
  start();
  service->registerAccount("Ada", "not an address", "long enough");
  finishBackgroundWork();
  // Only the presence of an error is checked here, because its wording is not what this test is
  // about.
  ASSERT_TRUE(service->lastCommunityError());
  EXPECT_EQ(service->account(), std::nullopt);

  // The digest is computed off the main thread, which stays free meanwhile.
  service->registerAccount("Ada", "ada@example.com", "long enough");
  EXPECT_EQ(service->account(), std::nullopt) << "nothing done on the main thread yet";
  finishBackgroundWork();
  // A success clears the error left by the refused address, so an old message does not linger
  // beside a new account.
  EXPECT_EQ(service->lastCommunityError(), std::nullopt);
  ASSERT_TRUE(service->account());
  EXPECT_EQ(service->account()->displayName, "Ada");

  service->registerAccount("Bob", "bob@example.com", "long enough");
  finishBackgroundWork();
  EXPECT_TRUE(service->lastCommunityError()) << "one account at a time";
  // Logging out ends the session but keeps the stored account, which is why the same address and
  // password work again below.
  service->logoutAccount();
  EXPECT_EQ(service->lastCommunityError(), std::nullopt);
  EXPECT_EQ(service->account(), std::nullopt);

  // A wrong password sets an error; the correct login after it has to clear that error again.
  service->loginAccount("ada@example.com", "wrong password");
  finishBackgroundWork();
  EXPECT_TRUE(service->lastCommunityError());
  service->loginAccount("ada@example.com", "long enough");
  EXPECT_EQ(service->account(), std::nullopt) << "nothing done on the main thread yet";
  finishBackgroundWork();
  EXPECT_EQ(service->lastCommunityError(), std::nullopt);
  EXPECT_TRUE(service->account());

  // Signed out, a logout still clears an old error.
  service->logoutAccount();
  service->loginAccount("nobody@example.com", "long enough");
  finishBackgroundWork();
  ASSERT_TRUE(service->lastCommunityError());
  service->logoutAccount();
  EXPECT_EQ(service->lastCommunityError(), std::nullopt);

  // Deleting while signed out reports the vault's error for a missing
  // account and touches no post.
  service->deleteAccount();
  // Read straight after the call, with no background work run: deleting an account reports before
  // it returns.
  EXPECT_EQ(service->lastCommunityError(), AccountVaultError::of(AccountVaultError::Kind::noAccount).message());
}

TEST_F(LiveAgentServiceTest, PublishingAWorkflowToTheGallery) {
  QORVELUIWorkflow saved;
  saved.id = "w1";
  saved.name = "Morning";
  saved.revision = "r1";
  saved.stepCount = 2;
  // The steps carry both a title and a tool name, so the post's body shows which of the two is
  // used.
  saved.steps = {{1, "Open Notes", "apps_launch", false, {}}, {2, "Type the date", "Type", false, {}}};
  // A copy that differs in id, name and steps, used to show that a workflow without steps can be
  // published too.
  QORVELUIWorkflow empty = saved;
  empty.id = "w2";
  empty.name = "Nothing";
  empty.stepCount = 0;
  empty.steps.clear();
  bridge->state.workflows = {saved, empty};
  start();
  // The gallery may already hold posts, so every later count is relative to this one.
  const size_t seeded = service->galleryPosts().size();

  service->publishWorkflowToGallery("w1");
  // The missing account is reported and nothing is posted, although the workflow itself exists.
  EXPECT_EQ(service->lastCommunityError(), "Create an account before publishing.");
  EXPECT_EQ(service->galleryPosts().size(), seeded);

  service->registerAccount("Ada", "ada@example.com", "long enough");
  finishBackgroundWork();
  service->publishWorkflowToGallery("gone");
  EXPECT_EQ(service->lastCommunityError(), "That workflow is no longer on this Mac.");

  service->publishWorkflowToGallery("w1");
  service->publishWorkflowToGallery("w2");
  // Two successful publishes also clear the error about the workflow that was gone.
  EXPECT_EQ(service->lastCommunityError(), std::nullopt);
  // Held by value, so the iterators found in it stay valid while the service's own list changes.
  const auto posts = service->galleryPosts();
  ASSERT_EQ(posts.size(), seeded + 2);
  const auto mine = std::ranges::find(posts, "Morning", &kit::GalleryPost::title);
  ASSERT_NE(mine, posts.end());
  // The body joins the step titles with arrows and leaves the tool names out.
  EXPECT_EQ(mine->body, "Open Notes \u2192 Type the date");
  EXPECT_EQ(mine->creatorName, "Ada");
  // With no steps there is nothing to join, and the body is empty.
  EXPECT_EQ(std::ranges::find(posts, "Nothing", &kit::GalleryPost::title)->body, "");

  // A report leaves the post in place; deleting the account removes the
  // posts and signs out.
  service->reportGalleryPost(mine->id, kit::GalleryReportReason::spam);
  EXPECT_EQ(service->lastCommunityError(), std::nullopt);
  service->deleteAccount();
  EXPECT_EQ(service->lastCommunityError(), std::nullopt);
  EXPECT_EQ(service->account(), std::nullopt);
  // Both of the account's posts are gone and the ones that were there before remain.
  EXPECT_EQ(service->galleryPosts().size(), seeded);
}

TEST_F(LiveAgentServiceTest, AGalleryFileThatCannotBeWrittenIsTheLastError) {
  start();
  // A file where the gallery's folder should be: nothing can be saved.
  std::filesystem::remove_all(folder.file("gallery"));
  { std::ofstream(folder.file("gallery")) << "not a folder"; }
  // Blocking a creator has to be saved, so it runs into the blocked folder, and the failure must
  // come back as an error rather than vanish.
  service->blockGalleryCreator("someone");
  ASSERT_TRUE(service->lastCommunityError());
  EXPECT_FALSE(service->lastCommunityError()->empty());
}

TEST_F(LiveAgentServiceTest, TheAssistantGetsTheChatText) {
  start();
  model.script(ScriptedLanguageModel::reply("Done."));
  service->sendOnDeviceAssistant("  Open Notes ");
  // Sending a message takes no bridge snapshot; the chat reaches the service from the assistant
  // instead.
  EXPECT_EQ(bridge->snapshots, 1) << "no refresh";
  for (int i = 0; i < 500 && assistant->busy(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    MainQueue::drain();
  }
  // The message is read from the assistant itself, so this checks what was handed over and not the
  // service's mirrored copy.
  ASSERT_FALSE(assistant->messages().empty());
  // The spaces around the typed text are gone by the time it is stored as a message.
  EXPECT_EQ(assistant->messages()[0].text, "Open Notes");
}

}  // namespace
}  // namespace nurlo::testing
