#include "runtime/app_backend.h"

#include <array>
#include <chrono>
#include <mutex>
#include <utility>
#include <thread>

#include "config/endpoint_words.h"
#include "confirmation/abandoned_question_watch.h"
#include "confirmation/confirmation_ui_broker.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "kit/workflow_run_trigger.h"
#include "platform/notification_relay.h"
#include "platform/system_clock.h"
#include "runtime/app_display.h"
#include "runtime/qorvel_app_bridge.h"
#include "security/emergency_stop.h"
#include "security/shared_runtime_control.h"
#include "server/http_host.h"
#include "session/runtime_presence.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/kept_folder.h"
#include "support/user_paths.h"
#include "support/warn.h"
#include "tools/tool_call_context.h"
#include "workflow/workflow_player.h"
#include "workflow/workflow_scheduler.h"
#include "workflow/workflow_store.h"

namespace nurlo {

namespace AppListener {

namespace {
constexpr std::array<std::string_view, 4> kLoopbackHosts = {"127.0.0.1", "localhost", "::1", "[::1]"};
constexpr int64_t kPortsTried = 10;
constexpr int64_t kHighestPort = 65535;
}  // namespace

bool isLoopbackHost(const std::string& host) {
  for (auto loopback : kLoopbackHosts)
    if (host == loopback) return true;
  return false;
}

ServerConfig configuration(const ServerConfig& configured) {
  ServerConfig listener = configured;
  listener.transport = TransportKind::http;
  if (!isLoopbackHost(listener.host)) listener.host = "127.0.0.1";
  return listener;
}

std::string endpoint(const ServerConfig& listener, int64_t port) {
  // An endpoint no request's path can be was warned about: no request
  // reaches it, so there is no address to show or copy.
  if (ServerConfig::whyNoPath(listener.endpoint)) return "";
  return "http://" + urlHost(listener.host) + ":" + std::to_string(port) + listener.endpoint;
}

std::vector<int64_t> ports(int64_t configured) {
  std::vector<int64_t> tried;
  for (int64_t k = 0; k < kPortsTried && configured + k <= kHighestPort; ++k) tried.push_back(configured + k);
  return tried;
}

void run(const ServerConfig& listener) {
  for (int64_t port : ports(listener.port)) {
    RuntimeStore::shared().noteServer(true, "http");
    const auto noPath =
        EndpointWords::servingNoPath(listener.endpoint, EndpointWords::keyIn(ServerConfig::configURL()));
    RuntimeStore::shared().noteHTTPEndpoint(endpoint(listener, port), noPath.value_or(""));
    RuntimePresence::markApplicationRunning(AppDisplay::windowsShown());
    ServerConfig settings = listener;
    settings.port = port;
    try {
      HTTPHost host(settings);
      host.run();
      return;
    } catch (...) {
      // A port in use (or refused for any other reason): the next one.
    }
  }
  RuntimeStore::shared().noteHTTPEndpoint("");
  warn("could not bind a localhost MCP port starting at " + std::to_string(listener.port));
}

}  // namespace AppListener

void startAppHTTPListener() {
  ServerConfig listener = AppListener::configuration(ServerConfig::shared());
  if (auto unreachable = listener.unreachableEndpoint(ServerConfig::configURL())) warn(*unreachable);
  std::thread([listener] { AppListener::run(listener); }).detach();
}

WorkflowScheduler& applicationScheduler() {
  static auto* clock = new SystemClock();
  static auto* scheduler = new WorkflowScheduler(WorkflowScheduler::Environment{
      .store = &WorkflowStore::shared(),
      .clock = clock,
      .now = [] { return std::chrono::system_clock::now(); },
      .replay =
          [](const std::string& id, std::stop_token stop) {
            ToolCallContext context;
            context.replaying = true;
            context.stop = std::move(stop);
            WorkflowPlayer::play(id, kit::WorkflowRunTrigger::scheduled, context);
          },
      .stopped = [] { return EmergencyStop::shared().isActive() || SharedRuntimeControl::emergencyStopActive(); },
      .paused = [] { return RuntimeStore::shared().paused(); },
      .workflowsChanged = [] { RuntimeStore::shared().noteWorkflowsChanged(); },
  });
  return *scheduler;
}

void startQORVELAppBackend() {
  static std::once_flag started;
  std::call_once(started, [] {
    // Flows the application replays ask and act under its own name.
    SessionManager::shared().start(QORVELAppBridge::kApplicationClientName);
    ConfirmationUIBroker::shared().activate();
    // A worker killed as it waited leaves its question behind; the next
    // snapshot leaves it out. Never destroyed, as the listener's thread.
    static auto* watch = new AbandonedQuestionWatch([] { RuntimeStore::shared().noteConfirmationsChanged(); });
    (void)watch;
    applicationScheduler().start();
    startAppHTTPListener();
    // Moved aside with the runtime folder (or ~/.nurlo), the marker would tell
    // every worker started since that no app runs to ask; a second's look
    // puts it back where they look, once the sockets that hear their
    // questions stand there again: a worker that sees the marker asks at
    // once, and a question announced to no socket would wait unseen. A file
    // or a link loop where the runtime folder or the mailbox must stand
    // would keep every worker's question from the app: it is moved aside,
    // and the folder made anew.
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (const auto& [parent, folder] :
             {std::pair{UserPaths::supportDirectory(), UserPaths::runtimeDirectory()},
              std::pair{UserPaths::runtimeDirectory(), SharedConfirmationMailbox::folder()}}) {
          if (auto moved = KeptFolder::keep(parent, folder)) warn(*moved);
        }
        if (auto* relay = NotificationRelay::process()) relay->keepListening();
        RuntimePresence::keepApplicationMarker();
      }
    }).detach();
  });
}

}  // namespace nurlo
