#include "server/mcp_serving.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audit/audit_log.h"
#include "capabilities/system_info.h"
#include "gateway/tool_gateway.h"
#include "mcp/stdio_transport.h"
#include "platform/platform.h"
#include "security/emergency_stop.h"
#include "security/mcp_tool_error.h"
#include "security/stop_marker_watch.h"
#include "server/http_host.h"
#include "server/tls_context.h"
#include "session/client_name.h"
#include "session/runtime_presence.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/process_lifecycle.h"
#include "support/warn.h"
#include "tools/tool_catalog.h"

namespace nurlo {

const char* const kServerInstructions =
    "Prefer Accessibility tools over coordinate clicks. Shell, audio and screenshots are gated by policy. Do not "
    "ask the user to paste passwords into tools. Emergency stop is Control-Option-Shift-Escape and cannot be "
    "cleared by a tool.";

namespace {

constexpr const char* kStatusURI = "nurlo://status";
constexpr const char* kSessionURI = "nurlo://session";

std::vector<mcp::Resource> resources() {
  return {
      {"status", kStatusURI, "Server and permission status. No secrets."},
      {"session", kSessionURI, "Current session snapshot without grants secrets."},
  };
}

// The system's description, and a line that says so while audit lines are
// being lost, or when the desktop is not the scene that was asked for.
std::string statusText() {
  std::string text = systemInfo();
  if (auto problem = AuditLog::shared().writeProblem()) text += "\naudit=failing: " + *problem;
  if (auto problem = platformProblem()) text += "\nscene=" + *problem;
  return text;
}

std::string readResource(const std::string& uri, const std::optional<std::string>& sessionID) {
  if (uri == kStatusURI) return statusText();
  if (uri == kSessionURI) return sessionSnapshotText(sessionID);
  return "Unknown resource";
}

// The tools one call of which may walk a whole tree of folders, for seconds
// of a thread's time: together they take at most a part of the pool's
// threads, so that however many of them come, other calls find one free.
constexpr std::array<std::string_view, 2> kLongWalks = {"files_search", "cleanup_preview"};

WorkerPool::Lane laneOf(const std::string& method, const mcp::Value& params) {
  if (method != "tools/call" || !params.is_object()) return WorkerPool::Lane::any;
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) return WorkerPool::Lane::any;
  const auto& tool = name->get_ref<const std::string&>();
  return std::ranges::find(kLongWalks, tool) != kLongWalks.end() ? WorkerPool::Lane::longWalk
                                                                 : WorkerPool::Lane::any;
}

// The client's initialize names its own session (and nothing else: the
// presence marker of a shared server names no client).
mcp::Server::InitializeHook nameSessionClient(std::shared_ptr<MCPSession> session) {
  return [session](const mcp::ClientInfo& client, const mcp::Value&) {
    std::string name = ClientName::stored(client.name);
    SessionManager::shared().withSession(session, [&](MCPSession& named) { named.clientName = std::move(name); });
    RuntimeStore::shared().noteSessionsChanged();
  };
}

}  // namespace

std::string sessionSnapshotText(const std::optional<std::string>& sessionID) {
  auto& manager = SessionManager::shared();
  MCPSession session = manager.snapshot(manager.session(sessionID));
  return fmt::format("id={}\nclient={}\nactions={}\nemergency_stop={}\ntool={}", session.id, session.clientName,
                     session.actionCount, EmergencyStop::shared().isActive() ? "true" : "false",
                     session.currentTool.value_or("idle"));
}

std::shared_ptr<mcp::Server> makeMCPServer(const std::optional<std::string>& sessionID) {
  mcp::Server::Capabilities capabilities;
  capabilities.tools = true;
  capabilities.resources = true;
  // An HTTP session shares the process with other clients' sessions: its
  // calls beyond its share wait in its own queue, and what it may have in
  // flight is bounded, in calls and in the bytes of their text.
  constexpr size_t kCallsPerHTTPSession = 16;
  constexpr size_t kWaitingCallsPerHTTPSession = 16;
  constexpr size_t kHeldBytesPerHTTPSession = 4 * 1024 * 1024;
  mcp::Server::Configuration configuration{.strict = true};
  if (sessionID) {
    configuration.maxConcurrentCalls = kCallsPerHTTPSession;
    configuration.maxWaitingCalls = kWaitingCallsPerHTTPSession;
    configuration.maxHeldBytes = kHeldBytesPerHTTPSession;
    configuration.shared = mcp::SharedCallBudget::process();
    configuration.laneOf = laneOf;
  }
  auto server = mcp::Server::make({kServerName, kServerVersion, std::nullopt}, kServerInstructions, capabilities,
                                  std::move(configuration));

  server->registerSerializedHandler("tools/list",
                                    [](const mcp::Value&, std::string& result) { appendToolListText(result); });
  // Every tool call answers through here: its result goes out as wire text
  // straight away, with no value built only to be written. The client's
  // cancellation of the call is the call's own stop.
  server->registerCancellableHandler(
      "tools/call", [sessionID](mcp::Value& params, std::string& result, mcp::Server::CallStop stop) {
        auto call = mcp::parseCallToolParams(std::move(params));
        if (!call) throw mcp::JsonRpc::Error{mcp::JsonRpc::kInvalidParams, "Invalid params", std::nullopt};
        mcp::CallToolResult answer = ToolGateway::run(*call, ToolCallContext{.sessionID = sessionID,
                                                                             .stop = stop.stop,
                                                                             .askerGone = stop.askerGone,
                                                                             .stoppedByServer = stop.stoppedByServer,
                                                                             .stoppedBeforeItBegan =
                                                                                 stop.stoppedBeforeItBegan});
        // Refused before it began, for want of room: answered as the server's
        // other busy refusals are, so no client reads it as the tool's failure.
        if (answer.serverBusy) {
          throw mcp::JsonRpc::Error{mcp::JsonRpc::kServerBusy, std::string(withoutErrorEnvelope(answer.text())),
                                    std::nullopt};
        }
        mcp::appendWire(result, answer);
      });
  server->registerHandler("resources/list", [](const mcp::Value&) {
    return mcp::Value{{"resources", resources()}};
  });
  server->registerHandler("resources/read", [sessionID](const mcp::Value& params) -> mcp::Value {
    if (!params.is_object() || !params.contains("uri") || !params["uri"].is_string()) {
      throw mcp::JsonRpc::Error{mcp::JsonRpc::kInvalidParams, "Invalid params", std::nullopt};
    }
    std::string uri = params["uri"].get<std::string>();
    return mcp::Value{{"contents", {mcp::TextResourceContents{uri, "text/plain", readResource(uri, sessionID)}}}};
  });
  if (sessionID) server->setInitializeHook(nameSessionClient(SessionManager::shared().session(sessionID)));
  return server;
}

namespace {

void recordClient(const mcp::ClientInfo& client, const mcp::Value&) {
  const std::string name = ClientName::stored(client.name);
  RuntimePresence::writeOwnMarker(name);
  auto& manager = SessionManager::shared();
  manager.withSession(manager.current(), [&](MCPSession& session) { session.clientName = name; });
  RuntimeStore::shared().noteSessionsChanged();
}

std::shared_ptr<mcp::Server> startStdioServer(bool clientInitialized = false) {
  auto server = makeMCPServer();
  if (clientInitialized) server->continueInitialized();
  auto transport = std::make_shared<mcp::StdioTransport>(0, 1, "nurlo.transport.stdio");
  // The reader keeps the stop marker watched, so a call looks the marker up
  // only after its folder changed.
  StopMarkerWatch& stopMarker = StopMarkerWatch::shared();
  if (int watched = stopMarker.start(); watched >= 0) {
    transport->alsoService(watched, [&stopMarker] { stopMarker.drain(); }, [&stopMarker] { stopMarker.stop(); });
  }
  server->start(transport, recordClient);
  return server;
}

// A pipe's writer that closes shows as POLLHUP; a client on a socket pair
// (Node's child stdio) ends only its own direction, which shows as POLLRDHUP
// while the answers' direction stays open.
bool clientHungUp() {
  pollfd input{0, POLLIN | POLLRDHUP, 0};
  int ready = ::poll(&input, 1, 0);
  return ready > 0 && (input.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL));
}

// Whether the answers still have somewhere to go: a pipe whose reader has
// closed shows an error, a socket whose peer has gone a hang-up.
bool answersHaveAReader() {
  pollfd output{1, 0, 0};
  int ready = ::poll(&output, 1, 0);
  return !(ready > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)));
}

// A client that closes its input may still read what it asked for just
// before: calls get this long to be answered (the words of a call stopped
// past it, kStoppedForInputClosed, name it). One whose answers have nowhere
// to go gets none of it.
constexpr std::chrono::seconds kAnswerGrace{10};
// How soon a client that closes its output after its input is seen gone
// during the grace.
constexpr std::chrono::milliseconds kOutputLook{50};

// Whether the calls were all answered within the grace; false as soon as
// the answers have nowhere to go, the client having closed its output too.
bool answeredWhileRead(mcp::Server& server) {
  const auto graceEnds = std::chrono::steady_clock::now() + kAnswerGrace;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(graceEnds - std::chrono::steady_clock::now());
    if (server.waitUntilCompletedFor(std::clamp(left, std::chrono::milliseconds(0), kOutputLook))) return true;
    if (left <= kOutputLook || !answersHaveAReader()) return false;
  }
}

// Cancelled calls stop at their next look at their cancellation; the
// process does not wait longer than this for them.
constexpr std::chrono::seconds kCancelledCallsEnd{5};

// The client is gone: what it asked for is stopped rather than left to run
// (a Wait for minutes, a command), as a stop signal would end it, its
// questions withdrawn. One that may still read gets the grace first, and
// then an answer for each call that says how far it got.
void endCallsOfAGoneClient(const std::shared_ptr<mcp::Server>& server, bool mayRead) {
  bool reads = mayRead && answersHaveAReader();
  if (reads && answeredWhileRead(*server)) return;
  reads = reads && answersHaveAReader();
  if (const size_t running = server->callsInFlight(); running > 0) {
    ProcessLifecycle::note(
        fmt::format("cancelling the {} call{} the client left running.", running, running == 1 ? "" : "s"));
  }
  server->clientLeft(reads ? mcp::Server::Leaving::inputClosed : mcp::Server::Leaving::gone);
  if (server->waitUntilCompletedFor(kCancelledCallsEnd)) return;
  // A call that does not look at its cancellation still runs on a thread
  // the server would join: it is left to the end of the process, which
  // comes next.
  static auto* const unfinished = new std::shared_ptr<mcp::Server>();
  *unfinished = server;
}

bool inputIsClientPipe() {
  struct stat info {};
  if (::fstat(0, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

}  // namespace

void serveStdio(std::shared_ptr<mcp::Server> started) {
  static int rebuilds = 0;
  constexpr int kMaxRebuilds = 5;
  // The client does not repeat its initialize on a rebuilt connection.
  bool clientInitialized = false;
  for (;;) {
    auto server = started ? std::exchange(started, nullptr) : startStdioServer(clientInitialized);
    server->waitUntilInputEnded();
    clientInitialized = clientInitialized || server->initialized();

    // A client that closed what it reads answers from is done, whatever it
    // still writes: nothing it asks could be answered.
    if (auto failure = server->outputFailure()) {
      ProcessLifecycle::note("the MCP client no longer reads what this worker writes (" + *failure +
                             "), so the session is over, whatever it still sends.");
      endCallsOfAGoneClient(server, false);
      return;
    }
    if (clientHungUp()) {
      ProcessLifecycle::note("the MCP client closed stdin. This is a normal shutdown.");
      endCallsOfAGoneClient(server, true);
      return;
    }
    server->waitUntilCompleted();
    if (inputIsClientPipe()) {
      if (rebuilds == kMaxRebuilds) {
        ProcessLifecycle::note(fmt::format(
            "the stdio read loop has now ended {} times without the client hanging up. Something is wrong with "
            "the descriptor itself rather than with the session, so this worker is giving up instead of "
            "spinning. Restart the MCP client.",
            kMaxRebuilds + 1));
        return;
      }
      server->stop();
      ProcessLifecycle::note(fmt::format(
          "the stdio read loop ended, but the client has NOT hung up -- so this was a read error, not the end of "
          "the session. Rebuilding the connection ({} of {}); the client will not notice.",
          rebuilds + 1, kMaxRebuilds));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ++rebuilds;
      continue;
    }
    ProcessLifecycle::note(
        "standard input reached its end and is not a client pipe, so there is nothing left to serve. Exiting.");
    return;
  }
}

void runServer(const ServerConfig& settings) { finishServing(settings, beginServing(settings)); }

namespace {

// The failure with what to change appended.
[[noreturn]] void failWithHint(const std::exception& failure, std::string_view hint) {
  throw std::runtime_error(fmt::format("{}. {}", failure.what(), hint));
}

// What keeps the host from serving (a certificate it cannot load, an address
// it cannot bind) is said first, with the option that changes it, and no
// word about how it would have served.
void serveHTTP(const ServerConfig& settings) {
  try {
    (void)makeSSLContext(settings);
  } catch (const std::exception& failure) {
    failWithHint(failure, "Give a readable PEM certificate chain and its private key with --ssl-certfile and "
                          "--ssl-keyfile.");
  }
  HTTPHost host(settings);
  try {
    host.start();
  } catch (const HTTPHost::UnresolvedHost& failure) {
    failWithHint(failure, fmt::format("The host {} cannot be resolved: give --host an address of this machine, or a "
                                      "name that resolves to one.",
                                      settings.host));
  } catch (const std::exception& failure) {
    failWithHint(failure, "Choose a free port with --port, or another address with --host.");
  }
  if (!settings.hasAuthKey()) {
    warn("HTTP is listening without a bearer token. Loopback-only is required unless --auth-key is set. Do not "
         "expose this port.");
  }
  host.wait();
}

void clearServingRecords(const ServerConfig& settings) {
  RuntimePresence::markStopped();
  RuntimeStore::shared().noteServer(false, std::string(toString(settings.transport)));
}

}  // namespace

std::shared_ptr<mcp::Server> beginServing(const ServerConfig& settings) {
  // Declaring every tool is a good part of start-up: leave it to the first
  // tools/list unless an exclusion needs checking against the names.
  if (!settings.excludedTools.empty()) {
    const std::set<std::string>& known = allToolNames();
    settings.warnAboutUnknownExclusions(known);
    // A name that matches nothing was just reported as ignored; it is not
    // announced as excluded as well.
    std::vector<std::string> excluded;
    std::ranges::copy_if(settings.excludedTools, std::back_inserter(excluded),
                         [&](const std::string& name) { return known.contains(name); });
    if (!excluded.empty()) warn(fmt::format("Excluding {} (from {}).", fmt::join(excluded, ", "), settings.source));
  }
  // A QORVEL_SHELL word read as off has been warned about with the same
  // advice already.
  const Environment environment = processEnvironment();
  const auto shellWord = environment.find("QORVEL_SHELL");
  const bool shellAdvised = shellWord != environment.end() && isUnclearSwitchWord(shellWord->second);
  if (!settings.policy.shellEnabled && settings.isExcluded("Shell")) {
    // Switching it on would list nothing: the exclusion wins. Where it comes
    // from was said on the line before.
    warn("Shell is disabled, and excluded: QORVEL_SHELL=1 would not advertise it.");
  } else if (!settings.policy.shellEnabled && !shellAdvised) {
    warn("Shell is disabled. Set QORVEL_SHELL=1 to advertise it.");
  }
  if (settings.policy.confirmationMode == ConfirmationMode::allow) {
    warn("Confirmation mode is allow: every call that would ask you runs without asking. Use it only for trying "
         "nurlo out.");
  }

  RuntimeStore::shared().noteServer(true, std::string(toString(settings.transport)));
  RuntimePresence::markRunning(settings.transport == TransportKind::http ? RuntimePresence::Role::http
                                                                         : RuntimePresence::Role::stdio);
  if (settings.transport != TransportKind::stdio) return nullptr;
  try {
    return startStdioServer();
  } catch (...) {
    clearServingRecords(settings);
    throw;
  }
}

void finishServing(const ServerConfig& settings, std::shared_ptr<mcp::Server> stdioServer) {
  try {
    if (settings.transport == TransportKind::http) {
      serveHTTP(settings);
    } else {
      serveStdio(std::move(stdioServer));
    }
  } catch (...) {
    clearServingRecords(settings);
    throw;
  }
  clearServingRecords(settings);
}

}  // namespace nurlo
