// The live service over fakes: a scripted bridge and client set-up, timers
// and background work the test steps, an alert recorder, a speech
// permission the test answers, the simulated desktop's workspace, and a real
// assistant, account vault and gallery over a scripted model and a
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/live_agent_service/fake_client_setup.h"
#include "app/live_agent_service/fake_service_bridge.h"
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
#include "support/main_queue.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {

class AnsweredSpeechPermission final : public SpeechRecognition {
 public:
  SpeechAuthorizationStatus status = SpeechAuthorizationStatus::notDetermined;
  std::vector<std::function<void(SpeechAuthorizationStatus)>> asked;

  SpeechAuthorizationStatus authorizationStatus() override { return status; }
  void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> handler) override {
    asked.push_back(std::move(handler));
  }
  std::shared_ptr<SpeechRecognizer> recognizer(const std::string&) override { return nullptr; }
  std::string currentLocaleIdentifier() override { return "en-US"; }
};

class LiveAgentServiceTest : public ::testing::Test {
 protected:
  ~LiveAgentServiceTest() override {
    service.reset();
    MainQueue::drain();
  }

  LiveAgentService::Dependencies dependencies() {
    return {bridge, clientSetup, assistant, vault, gallery, desktop, speech, timers, background, alerts,
            [this](const std::string& folder) {
              openedOnDesktop.push_back(folder);
              return desktopOpens;
            }};
  }
  // Builds the service (which refreshes once) and counts its notices.
  LiveAgentService& start() {
    service = std::make_unique<LiveAgentService>(dependencies());
    service->subscribe([this] { ++notices; });
    MainQueue::drain();
    notices = 0;
    return *service;
  }
  // The notices the service has sent since the last call.
  int takeNotices() {
    MainQueue::drain();
    return std::exchange(notices, 0);
  }
  // Runs the held client work and the main-queue report it posts.
  void finishBackgroundWork() {
    background->runAll();
    MainQueue::drain();
  }

  TempDir folder;
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::makeDefault();
  ScriptedLanguageModel model;
  ScriptedToolCaller caller;
  MacActions actions{caller, *desktop};
  std::shared_ptr<OnDeviceAssistant> assistant = std::make_shared<OnDeviceAssistant>(model, actions);
  std::shared_ptr<FakeServiceBridge> bridge = std::make_shared<FakeServiceBridge>();
  std::shared_ptr<FakeClientSetup> clientSetup = std::make_shared<FakeClientSetup>();
  std::shared_ptr<AccountVault> vault = std::make_shared<AccountVault>(folder.file("account"));
  std::shared_ptr<GalleryCatalog> gallery = std::make_shared<GalleryCatalog>(folder.file("gallery"));
  std::shared_ptr<AnsweredSpeechPermission> speech = std::make_shared<AnsweredSpeechPermission>();
  std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
  std::shared_ptr<HeldBackgroundQueue> background = std::make_shared<HeldBackgroundQueue>();
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  std::vector<std::string> openedOnDesktop;
  bool desktopOpens = true;
  int notices = 0;
  std::unique_ptr<LiveAgentService> service;
};

}  // namespace nurlo::testing
