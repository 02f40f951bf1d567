// The live service over the real bridge, client set-up, account and gallery
// in a fresh home, with a real worker asking for a confirmation: what the
// user sees on the card and what the answer does to the worker's call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "app/client_configurator/client_configurator.h"
#include "app/live_agent_service/app_service_bridge.h"
#include "app/live_agent_service/configurator_client_setup.h"
#include "app/live_agent_service/held_background_queue.h"
#include "app/live_agent_service/live_agent_service.h"
#include "app/live_agent_service/manual_timers.h"
#include "app/live_agent_service/recording_alert_presenter.h"
#include "assistant/mac_actions.h"
#include "assistant/on_device_assistant.h"
#include "assistant/scripted_language_model.h"
#include "assistant/scripted_tool_caller.h"
#include "community/account_vault.h"
#include "community/gallery_catalog.h"
#include "platform/simulated/simulated_desktop.h"
#include "support/file_io.h"
#include "support/main_queue.h"
#include "testing/app_presence.h"
#include "testing/nurlo_process.h"
#include "testing/scoped_home.h"
#include "workflow/workflow_store.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// Wires the service to its real collaborators over a temporary home, with a simulated desktop and
// a scripted model. The members are declared in order of need: the home comes first because the
// paths depend on it, and the desktop and caller precede the actions that refer to them. The
// constructor body builds the service once they all exist.
class LiveAgentServiceWorkerTest : public ::testing::Test {
 protected:
  LiveAgentServiceWorkerTest() {
    // The timers and the background queue are manual ones that no test here advances, so progress
    // comes from explicit refreshes. The speech pointer shares ownership of the whole desktop
    // while pointing at the part inside it.
    LiveAgentService::Dependencies dependencies{
        .bridge = std::make_shared<AppServiceBridge>(),
        .clientSetup = std::make_shared<ConfiguratorClientSetup>(configurator),
        .assistant = std::make_shared<OnDeviceAssistant>(model, actions),
        .vault = std::make_shared<AccountVault>(home.file(".nurlo/account")),
        .gallery = std::make_shared<GalleryCatalog>(home.file(".nurlo/gallery")),
        .workspace = desktop,
        .speech = std::shared_ptr<SpeechRecognition>(desktop, &desktop->speechRecognition()),
        .timers = std::make_shared<ManualTimers>(),
        .background = std::make_shared<HeldBackgroundQueue>(),
        .alerts = std::make_shared<RecordingAlertPresenter>(),
    };
    service = std::make_unique<LiveAgentService>(std::move(dependencies));
  }
  ~LiveAgentServiceWorkerTest() override {
    // The service goes first and the queue is drained afterwards, so work still queued finds it
    // gone while the other members are alive, and nothing is left for the next test.
    service.reset();
    MainQueue::drain();
  }

  // Refreshes until the condition holds, as the change signal and the
  // timers would while the user watches.
  template <typename Condition>
  bool refreshUntil(Condition condition) {
    // Up to 500 rounds with 20 milliseconds between them give a separate process about ten
    // seconds. A condition that never holds returns false, so callers assert the result.
    for (int i = 0; i < 500; ++i) {
      MainQueue::drain();
      service->refresh();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  ScopedHome home;
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::makeDefault();
  ScriptedLanguageModel model;
  ScriptedToolCaller caller;
  MacActions actions{caller, *desktop};
  // The desktop is supplied through a function that looks it up when asked; it captures this, so
  // the configurator must not outlive the fixture.
  ClientConfigurator configurator{{.home = home.path(), .workspace = [this]() -> Workspace& { return *desktop; }}};
  std::unique_ptr<LiveAgentService> service;
};

TEST_F(LiveAgentServiceWorkerTest, AWorkersQuestionIsAnsweredFromTheCard) {
  markAppRunning(home.path());  // this process answers, as the app does
  // The worker runs in the same temporary home as the service, which is how its question can reach
  // this process. The prompt setting makes it ask.
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", "prompt"}}, .home = home.path()});
  // The protocol requires this handshake, the request and then the initialized notification,
  // before a tool may be called.
  worker.request("initialize", initializeParams("Cursor"));
  worker.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  // Sent without waiting for the reply, which cannot come until the card is answered further down
  // by this same thread.
  worker.send({{"jsonrpc", "2.0"},
               {"id", 7},
               {"method", "tools/call"},
               {"params", {{"name", "files_write"}, {"arguments", {{"path", "~/note.txt"}, {"content", "hi"}}}}}});

  ASSERT_TRUE(refreshUntil([&] { return !service->pendingConfirmations().empty(); }));
  EXPECT_EQ(service->status(), kit::AgentStatus::confirmationRequired);
  // Copied out, because answering removes the card from the service's list.
  const kit::ConfirmationRequest card = service->pendingConfirmations()[0];
  // The name is the one given in the handshake; the id is its lower-case form.
  EXPECT_EQ(card.client.name, "Cursor");
  EXPECT_EQ(card.client.id, "cursor");
  EXPECT_EQ(card.target.empty(), false);

  service->answer(card, kit::Grant::Lifetime::once);
  EXPECT_TRUE(service->pendingConfirmations().empty()) << "published before the answer returns";

  std::optional<json> reply;
  // Skips other messages until the reply with id 7 turns up. A message without an id counts as 0,
  // and a wait of 20 seconds without any message ends the loop with an empty reply.
  while ((reply = worker.readMessage(std::chrono::seconds(20))) && reply->value("id", 0) != 7) {
  }
  ASSERT_TRUE(reply);
  // A result without the error flag counts as a success.
  EXPECT_FALSE((*reply)["result"].value("isError", false)) << reply->dump();
  // The tilde in the call's path resolved to the worker's temporary home, and the write took place
  // once the answer allowed it.
  EXPECT_EQ(FileIO::read(home.file("note.txt")), "hi");

  // The worker's audit record reaches the timeline with the answer it got.
  ASSERT_TRUE(refreshUntil([&] {
    const auto entries = service->activity();
    return !entries.empty() && entries[0].tool == "files_write";
  }));
  // Entry 0 is the newest, and the condition above has just confirmed that it is this call.
  const kit::ActivityEntry entry = service->activity()[0];
  EXPECT_EQ(entry.client, "Cursor");
  EXPECT_EQ(entry.result, kit::ActivityEntry::Result::done);
  EXPECT_EQ(entry.kind, kit::ActivityKind::fileOperation);
}

TEST_F(LiveAgentServiceWorkerTest, ADeniedCallShowsAsBlocked) {
  markAppRunning(home.path());  // this process answers, as the app does
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", "prompt"}}, .home = home.path()});
  worker.request("initialize", initializeParams("Codex"));
  worker.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  worker.send({{"jsonrpc", "2.0"},
               {"id", 8},
               {"method", "tools/call"},
               {"params", {{"name", "files_write"}, {"arguments", {{"path", "~/no.txt"}, {"content", "no"}}}}}});
  ASSERT_TRUE(refreshUntil([&] { return !service->pendingConfirmations().empty(); }));
  // An answer without a lifetime grants nothing, so the worker refuses the call.
  service->answer(service->pendingConfirmations()[0], std::nullopt);

  std::optional<json> reply;
  while ((reply = worker.readMessage(std::chrono::seconds(20))) && reply->value("id", 0) != 8) {
  }
  // A denied call still gets a reply; the worker does not leave its client waiting.
  ASSERT_TRUE(reply);
  // Checked after the reply, when the worker has finished with the call, so a late write cannot be
  // missed.
  EXPECT_FALSE(FileIO::exists(home.file("no.txt")));
  ASSERT_TRUE(refreshUntil([&] {
    const auto entries = service->activity();
    return !entries.empty() && entries[0].tool == "files_write";
  }));
  // The same tool ends as done in the test above; only the user's answer differs.
  EXPECT_EQ(service->activity()[0].result, kit::ActivityEntry::Result::blocked);
}

TEST_F(LiveAgentServiceWorkerTest, APauseAndARenameArePublishedBeforeTheyReturn) {
  service->pause();
  EXPECT_EQ(service->status(), kit::AgentStatus::paused);
  service->resume();
  EXPECT_EQ(service->status(), kit::AgentStatus::ready);

  WorkflowDocument document;
  document.id = "w1";
  document.name = "Note";
  document.createdAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  document.steps = {WorkflowStep{.tool = "apps_launch", .arguments = {{"name", "Notes"}}}};
  // The workflow is saved directly to the shared store that the real bridge reads, bypassing the
  // service.
  auto& store = WorkflowStore::shared();
  // The save runs while the store's lock is held, and its result is passed out through withLock.
  ASSERT_TRUE(store.withLock([&] { return store.save(document); }).succeeded());
  // Needed because the save did not go through the service, which would otherwise still show its
  // earlier list.
  service->refresh();
  ASSERT_EQ(service->workflows().size(), 1u);

  service->renameWorkflow("w1", "  Morning note \n");
  // No refresh comes between the rename and this check, so the new name must already be published.
  ASSERT_EQ(service->workflows().size(), 1u);
  EXPECT_EQ(service->workflows()[0].name(), "Morning note");
  // Loading from the store again shows that the trimmed name was saved and not merely shown.
  EXPECT_EQ(store.load("w1")->name, "Morning note");
}

}  // namespace
}  // namespace nurlo::testing
