// The application's service, built from the real parts of this process.
#include <cstdlib>

#include "app/client_configurator/client_configurator.h"
#include "app/live_agent_service/app_service_bridge.h"
#include "app/live_agent_service/configurator_client_setup.h"
#include "app/live_agent_service/desktop_opener.h"
#include "app/live_agent_service/live_agent_service.h"
#include "app/live_agent_service/main_queue_timers.h"
#include "app/live_agent_service/pool_background_queue.h"
#include "assistant/app_bridge_tool_caller.h"
#include "assistant/mac_actions.h"
#include "assistant/on_device_assistant.h"
#include "community/account_vault.h"
#include "community/gallery_catalog.h"
#include "platform/local_chat_model.h"
#include "platform/platform.h"

namespace nurlo {
namespace {

// The assistant and what it is built on, alive together.
struct AssistantParts {
  // The caller is missing from the initialiser list, so it is default-constructed in its declared
  // place, before the actions that take it.
  explicit AssistantParts(Workspace& workspace)
      : model(LocalChatModel::settingsFromEnvironment()), actions(caller, workspace), assistant(model, actions) {}
  // The order of these fields matters: they are built top to bottom and destroyed in reverse, so
  // the model, caller and actions exist before the assistant that is given them and go after it.
  LocalChatModel model;
  AppBridgeToolCaller caller;
  MacActions actions;
  OnDeviceAssistant assistant;
};

}  // namespace

std::unique_ptr<LiveAgentService> LiveAgentService::makeLive(std::shared_ptr<AlertPresenter> alerts) {
  // Held by the service: the timers and the assistant use parts of it.
  std::shared_ptr<Platform> desktop = currentPlatform();
  auto assistant = std::make_shared<AssistantParts>(desktop->workspace());
  // The assistant, workspace and speech pointers each point at a part but share ownership of the
  // whole that contains it, so holding one keeps its siblings alive too.
  Dependencies dependencies{
      .bridge = std::make_shared<AppServiceBridge>(),
      .clientSetup = std::make_shared<ConfiguratorClientSetup>(ClientConfigurator::shared()),
      .assistant = std::shared_ptr<OnDeviceAssistant>(assistant, &assistant->assistant),
      .vault = std::make_shared<AccountVault>(),
      .gallery = std::make_shared<GalleryCatalog>(),
      .workspace = std::shared_ptr<Workspace>(desktop, &desktop->workspace()),
      .speech = std::shared_ptr<SpeechRecognition>(desktop, &desktop->speechRecognition()),
      .timers = std::make_shared<MainQueueTimers>(desktop->clock()),
      .background = std::make_shared<PoolBackgroundQueue>(2),
      .alerts = std::move(alerts),
      .openOnDesktop = [](const std::string& path) {
        // Read at each opening, not once at start. getenv gives null for an unset variable, hence
        // the fallback list.
        const char* search = std::getenv("PATH");
        return DesktopOpener::open(path, search ? search : "/usr/local/bin:/usr/bin:/bin");
      },
  };
  auto service = std::make_unique<LiveAgentService>(std::move(dependencies));
  // The timers hold the clock by plain reference, so the platform has to stay owned for as long as
  // they run.
  service->owned_ = desktop;
  return service;
}

}  // namespace nurlo
