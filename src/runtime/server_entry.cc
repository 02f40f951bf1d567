#include "runtime/server_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/command_line.h"
#include "config/endpoint_words.h"
#include "confirmation/confirmation_service.h"
#include "gateway/calls_at_work.h"
#include "runtime/launch_agent.h"
#include "security/emergency_stop.h"
#include "security/emergency_stop_hot_key.h"
#include "server/mcp_serving.h"
#include "session/runtime_presence.h"
#include "session/session_manager.h"
#include "support/escaped_failure.h"
#include "support/main_queue.h"
#include "support/private_tree.h"
#include "support/process_lifecycle.h"
#include "support/user_paths.h"
#include "support/warn.h"

namespace nurlo {

namespace {

std::vector<std::string>& argumentStorage() {
  static std::vector<std::string> arguments;
  return arguments;
}

Invocation parseProcessArguments() {
  const auto& all = processArguments();
  std::vector<std::string> args(all.size() > 1 ? all.begin() + 1 : all.end(), all.end());
  return parseInvocation(args, ServerConfig::shared());
}

void printLine(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void reloadWorkers() { printLine(RuntimePresence::reloadSummary(RuntimePresence::signalWorkers("reload"))); }

// What a stop signal leaves before the process ends: a question left on
// screen by a worker that is gone would wait there for an answer nobody
// reads, and a call at work that just vanished would leave its acts so far
// unrecorded. Each is stopped where it has got to and audited so, within
// the exit's bound, whatever the calls do.
void endCallsAtWork(int signal) {
  const std::string why = "nurlo received " + ProcessLifecycle::name(signal) + ", a request to stop";
  // Nothing begins from the signal on, however long what follows takes.
  EmergencyStop::shared().beginExit(why);
  // Withdrawn next: a question whose call is stopped before is no longer
  // pending, and its card would stay before the person.
  ConfirmationService::shared().withdrawAll();
  EmergencyStop::shared().stopAllForExit(why);
  CallsAtWork::waitUntilNoneFor(ProcessLifecycle::lastStepBound);
}

}  // namespace

void setProcessArguments(std::vector<std::string> arguments) { argumentStorage() = std::move(arguments); }
const std::vector<std::string>& processArguments() { return argumentStorage(); }

bool standardInputIsFromAClient() {
  struct stat info {};
  if (::fstat(0, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

int qorvelMain() { return bootstrapAndRun(LaunchMode::stdio); }

int bootstrapAndRun(LaunchMode mode) {
  Invocation invocation = parseProcessArguments();
  return std::visit(
      [mode](auto& outcome) -> int {
        using Outcome = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<Outcome, Invocation::Serve>) {
          if (auto problem = UserPaths::problemAtStart()) {
            warn(*problem);
            std::exit(1);
          }
          if (outcome.config.transport == TransportKind::http) {
            const auto unreachable = EndpointWords::unreachable(outcome.config.endpoint, outcome.endpointSetBy);
            if (unreachable) warn(*unreachable);
            if (outcome.emptyAllowlistGiven) {
              warn("--ip-allowlist is empty, so it restricts nothing: every address may connect.");
            }
          }
          if (!outcome.ignoredHTTPOptions.empty()) {
            const bool one = outcome.ignoredHTTPOptions.size() == 1;
            warn(fmt::format("Ignoring {}: {} only to HTTP, and this server speaks stdio. Add --transport http to "
                             "serve HTTP.",
                             fmt::join(outcome.ignoredHTTPOptions, ", "), one ? "it applies" : "they apply"));
          }
          // The stop signals are blocked since main began, so one that comes
          // before its thread starts waits for it; the client is read first.
          ProcessLifecycle::startedAt();
          startBackend(mode, outcome.config);
          ProcessLifecycle::installSignalHandlers(endCallsAtWork);
          MainQueue::run();
        } else if constexpr (std::is_same_v<Outcome, Invocation::Install>) {
          std::exit(installLaunchAgent(outcome.config) ? 0 : 1);
        } else if constexpr (std::is_same_v<Outcome, Invocation::Help>) {
          printLine(outcome.text);
          std::exit(0);
        } else if constexpr (std::is_same_v<Outcome, Invocation::Failure>) {
          warn(outcome.message);
          std::exit(2);
        } else if constexpr (std::is_same_v<Outcome, Invocation::Uninstall>) {
          std::exit(uninstallLaunchAgent() ? 0 : 1);
        } else if constexpr (std::is_same_v<Outcome, Invocation::Reload>) {
          reloadWorkers();
          std::exit(0);
        } else {
          printLine("0.3.0");
          std::exit(0);
        }
      },
      invocation.outcome);
}

void startBackend(LaunchMode, const ServerConfig& config) {
  setActiveConfig(config);
  // Our state holds grants, confirmations and the audit trail: whatever an
  // earlier build or a loose umask left open to others is closed at start.
  PrivateTree::tighten(UserPaths::supportDirectory());
  SessionManager::shared().start("stdio");
  installEmergencyStopHotKey();
  // A stop left on refuses every call this server is sent; said once here,
  // so that a client's log shows why before the first refusal does. Only the
  // app resets it, and a bare display has no menu bar: its own controls are
  // named, while the chord only ever trips it.
  if (EmergencyStop::shared().isActive()) {
    warn("Emergency stop is ON: every tool call is refused until you reset it in the Nurlo app, with Start on its "
         "Live tab or Reset Emergency Stop in its tray menu. Neither MCP tools nor the keyboard shortcut can clear "
         "it.");
  }
  const auto failed = [] {
    ProcessLifecycle::note("server error, exiting: " + EscapedFailure::describe(std::current_exception()));
    ::_exit(1);
  };
  // A stdio client is read from here on, before the thread that waits for
  // the end of its session is even started: its initialize waits for no
  // thread but the reader.
  std::shared_ptr<mcp::Server> stdioServer;
  try {
    stdioServer = beginServing(config);
  } catch (...) {
    failed();
  }
  // The runtime folder moved aside (or ~/.nurlo with it) takes this
  // process's marker along, and the app makes the folder anew: put back,
  // the marker keeps this server where the app's Stop, Live and a reload
  // look for it.
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      RuntimePresence::keepOwnMarker();
    }
  }).detach();
  std::thread([config, stdioServer, failed]() mutable {
    try {
      finishServing(config, std::move(stdioServer));
    } catch (...) {
      failed();
    }
    if (config.transport == TransportKind::stdio) {
      ProcessLifecycle::note("the MCP session is over; shutting the process down.");
      MainQueue::post([] { MainQueue::terminate(0); });
    }
  }).detach();
}

}  // namespace nurlo
