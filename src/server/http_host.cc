#include "server/http_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "config/ip_allowlist_entry.h"
#include "mcp/http_server_transport.h"
#include "mcp/http_validators.h"
#include "mcp/json_rpc.h"
#include "mcp/server.h"
#include "server/bearer_key_validator.h"
#include "server/http_access_control.h"
#include "server/mcp_serving.h"
#include "server/tls_context.h"
#include "session/session_manager.h"
#include "support/allocator_trim.h"
#include "support/ascii_text.h"
#include "support/descriptor_limit.h"
#include "support/escaped_failure.h"
#include "support/thread_annotations.h"
#include "support/warn.h"

namespace nurlo {
namespace {

using asio::ip::tcp;

std::string upperCased(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

mcp::HTTPResponse invalid(int status, std::string_view detail) {
  return mcp::HTTPResponse::error(status, mcp::HTTPErrorCategory::invalidRequest, detail);
}

// An empty key is no key: "Bearer " alone must not open the server.
std::optional<std::string> effectiveKey(const ServerConfig& settings) {
  if (settings.authKey && !settings.authKey->empty()) return settings.authKey;
  return std::nullopt;
}

// The first non-empty piece between "?"s, or the whole target.
std::string pathOf(const std::string& target) {
  size_t start = 0;
  while (start < target.size()) {
    size_t mark = target.find('?', start);
    if (mark == std::string::npos) mark = target.size();
    if (mark > start) return target.substr(start, mark - start);
    start = mark + 1;
  }
  return target;
}

}  // namespace

struct HTTPHost::Sessions {
  struct Context {
    std::shared_ptr<mcp::Server> server;
    std::shared_ptr<mcp::HTTPServerTransport> transport;
    TimePoint lastAccessedAt;
    std::string clientSession;  // the client's own session in the session manager
    bool called = false;  // a request of it has been answered
  };
  // Requests on the event loop's threads and their answers on tool threads
  // reach the table at once.
  Mutex mutex;
  std::map<std::string, Context> table GUARDED_BY(mutex);
  size_t starting GUARDED_BY(mutex) = 0;  // sessions being created, counted against the limit

  // The session a full table ends to make room for a new client, or the
  // table's end when every session is at work: one that never made a call
  // (idle longest first), else the one used least recently, however lately.
  // A session with a call in flight, an event stream open or grants the
  // user gave it is at work: a flood of new sessions ends none of those. A
  // client whose session was ended is answered 404 and starts another.
  std::map<std::string, Context>::iterator spare() REQUIRES(mutex) {
    auto best = table.end();
    // Never called first; among them, and among the others, the idlest.
    auto before = [](const Context& a, const Context& b) {
      if (a.called != b.called) return !a.called;
      return a.lastAccessedAt < b.lastAccessedAt;
    };
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
      const Context& context = entry->second;
      if (best != table.end() && !before(context, best->second)) continue;
      if (context.server->busy() || context.transport->streamOpen()) continue;
      if (SessionManager::shared().holdsGrants(context.clientSession)) continue;
      best = entry;
    }
    return best;
  }
};

struct HTTPHost::Network {
  asio::io_context io;
  // Answers can arrive from tool threads after the host has stopped; the
  // gate keeps them from reaching a torn-down event loop.
  struct Gate {
    Mutex mutex;
    bool open GUARDED_BY(mutex) = true;
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> sweepTimer;
  std::unique_ptr<asio::steady_timer> acceptRetry;
  std::shared_ptr<TLSContext> tls;
  std::shared_ptr<ConnectionTable> connections;
  std::vector<std::thread> threads;
  Mutex mutex;
  std::condition_variable stopped;
  bool running GUARDED_BY(mutex) = false;
};

std::string urlHost(std::string_view host) {
  if (host.find(':') != std::string_view::npos && !host.starts_with("[")) return fmt::format("[{}]", host);
  return std::string(host);
}

std::string listeningLine(const ServerConfig& settings, bool tls) {
  std::string line = fmt::format("Listening on {}://{}:{}", tls ? "https" : "http", urlHost(settings.host),
                                 settings.port);
  // Joined to an endpoint no request's path can be, the address would read
  // as a URL that reaches nothing.
  if (auto why = ServerConfig::whyNoPath(settings.endpoint)) {
    line += fmt::format(", serving no path: the endpoint \"{}\" {}", AsciiText::escaped(settings.endpoint), *why);
  } else {
    line += settings.endpoint;
  }
  line += effectiveKey(settings) ? " (bearer auth required)" : " (no auth key)";
  if (settings.ipAllowlist.empty()) return line;
  // An entry that is no address was warned about as ignored; a list left
  // with none still refuses everyone, which is what the line says.
  std::vector<std::string> inForce;
  std::ranges::copy_if(settings.ipAllowlist, std::back_inserter(inForce),
                       [](const std::string& entry) { return IPAllowlistEntry::parse(entry).has_value(); });
  if (inForce.empty()) return line + " (allowlist: none, so every connection is refused)";
  return line + fmt::format(" (allowlist: {})", fmt::join(inForce, ", "));
}

HTTPHost::HTTPHost(ServerConfig settings, Options options)
    : settings_(std::move(settings)),
      options_(std::move(options)),
      sessions_(std::make_shared<Sessions>()),
      network_(std::make_unique<Network>()) {}

HTTPHost::~HTTPHost() {
  stop();
  // The sessions end before the event loop goes: an open event stream holds
  // its connection's writer, which must not outlive the loop it writes on.
  std::map<std::string, Sessions::Context> ended;
  {
    MutexLock lock(sessions_->mutex);
    ended.swap(sessions_->table);
  }
  for (auto& [id, context] : ended) {
    context.transport->disconnect();
    SessionManager::shared().remove(context.clientSession);
  }
}

const std::string& HTTPHost::endpoint() const { return settings_.endpoint; }

// The bearer key is not among these checks: handle() tests it before
// anything else, so an unauthenticated client learns nothing of sessions.
mcp::ValidationPipeline HTTPHost::validationPipeline() const {
  mcp::ValidationPipeline pipeline;
  const std::string& host = settings_.host;
  // Pages served by this listener itself carry its own scheme as origin.
  bool tls = settings_.certFile && settings_.keyFile;
  if (host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]") {
    pipeline.push_back(mcp::HTTPValidators::loopbackOrigin(settings_.port, tls));
  } else {
    // Reached through any name, it cannot pin the Host header; but a page
    // from elsewhere that a rebound name brought here shows its own origin.
    pipeline.push_back(mcp::HTTPValidators::origin(
        [host, port = settings_.port, tls] { return HTTPAccessControl::listenerOrigins(host, port, tls); }));
  }
  pipeline.push_back(mcp::HTTPValidators::acceptHeader());
  pipeline.push_back(mcp::HTTPValidators::contentType());
  pipeline.push_back(mcp::HTTPValidators::protocolVersion());
  pipeline.push_back(mcp::HTTPValidators::session());
  return pipeline;
}

bool HTTPHost::isInitialize(std::string_view body) {
  // A body nested too deep is no initialize request; the transport refuses
  // it before anything walks it.
  auto parsed = mcp::JsonRpc::parse(body);
  if (!parsed) return false;
  const nlohmann::json& json = *parsed;
  auto isInitializeObject = [](const nlohmann::json& message) {
    auto method = message.find("method");
    return method != message.end() && method->is_string() && method->get_ref<const std::string&>() == "initialize";
  };
  if (json.is_object()) return isInitializeObject(json);
  if (!json.is_array() || !std::ranges::all_of(json, [](const auto& item) { return item.is_object(); })) return false;
  return std::ranges::any_of(json, isInitializeObject);
}

void HTTPHost::respond(mcp::HTTPRequest request, const Completion& done) {
  request.path = pathOf(request.path);
  if (request.path != endpoint()) {
    done(invalid(404, "Not Found"));
    return;
  }
  const size_t bytes = request.body ? request.body->size() : 0;
  if (bytes < AllocatorTrim::kLargeMessageBytes) {
    handle(request, done);
    return;
  }
  // Answered, a large call has freed its text and its value, or is about to.
  handle(request, [done, bytes](mcp::HTTPResponse response) {
    done(std::move(response));
    AllocatorTrim::shared().messageEnded(bytes);
  });
}

void HTTPHost::handle(const mcp::HTTPRequest& request, const Completion& done) {
  if (auto key = effectiveKey(settings_)) {
    if (auto refusal = BearerKeyValidator(*key).validate(request, {})) {
      done(std::move(*refusal));
      return;
    }
  }
  if (auto id = request.header(mcp::kSessionIdHeader)) {
    std::shared_ptr<mcp::HTTPServerTransport> transport;
    {
      MutexLock lock(sessions_->mutex);
      auto entry = sessions_->table.find(*id);
      if (entry != sessions_->table.end()) {
        entry->second.lastAccessedAt = options_.clock();
        transport = entry->second.transport;
      }
    }
    if (!transport) {
      done(invalid(404, "Session not found or expired."));
      return;
    }
    const std::string method = upperCased(request.method);
    const bool isDelete = method == "DELETE";
    const bool isPost = method == "POST";
    transport->handleRequest(request, [sessions = sessions_, id = *id, transport, isDelete, isPost,
                                       done](mcp::HTTPResponse response) {
      // A request answered (not a notification, which is only accepted):
      // the session has been used, and a full table ends one that never was
      // before it.
      if (isPost && response.status == 200) {
        MutexLock lock(sessions->mutex);
        auto entry = sessions->table.find(id);
        if (entry != sessions->table.end() && entry->second.transport == transport) {
          entry->second.called = true;
        }
      }
      if (isDelete && response.status == 200) {
        std::optional<std::string> ended;
        {
          MutexLock lock(sessions->mutex);
          auto entry = sessions->table.find(id);
          if (entry != sessions->table.end() && entry->second.transport == transport) {
            ended = entry->second.clientSession;
            sessions->table.erase(entry);
          }
        }
        if (ended) SessionManager::shared().remove(*ended);
      }
      done(std::move(response));
    });
    return;
  }
  if (upperCased(request.method) == "POST" && request.body && isInitialize(*request.body)) {
    createSession(request, done);
    return;
  }
  done(invalid(400, fmt::format("Missing {} header. Send an initialize request first.", mcp::kSessionIdHeader)));
}

void HTTPHost::createSession(const mcp::HTTPRequest& request, const Completion& done) {
  std::optional<std::pair<std::string, Sessions::Context>> evicted;
  {
    MutexLock lock(sessions_->mutex);
    if (sessions_->table.size() + sessions_->starting >= options_.maxSessions) {
      auto spare = sessions_->spare();
      if (spare == sessions_->table.end()) {
        done(mcp::HTTPResponse::error(
            503, mcp::HTTPErrorCategory::invalidRequest,
            fmt::format("Service Unavailable: all {} sessions this server holds are at work (a call in flight, an "
                        "event stream open, or grants given). Try again later.",
                        options_.maxSessions),
            std::nullopt, {{"Retry-After", "5"}}));
        return;
      }
      evicted.emplace(spare->first, std::move(spare->second));
      sessions_->table.erase(spare);
    }
    ++sessions_->starting;
  }
  if (evicted) {
    evicted->second.transport->disconnect();
    SessionManager::shared().remove(evicted->second.clientSession);
  }
  auto transport = mcp::HTTPServerTransport::make(
      {options_.sessionIdGenerator ? options_.sessionIdGenerator : mcp::HTTPServerTransport::randomSessionId,
       validationPipeline()});
  // Each client gets a session of its own: its action count, its grants and
  // the name its initialize gives.
  std::string clientSession = SessionManager::shared().startSeparate("unknown")->id;
  std::shared_ptr<mcp::Server> server;
  try {
    server = makeMCPServer(clientSession);
    transport->connect(server);
  } catch (const std::exception& failure) {
    transport->disconnect();
    SessionManager::shared().remove(clientSession);
    {
      MutexLock lock(sessions_->mutex);
      --sessions_->starting;
    }
    done(mcp::HTTPResponse::error(500, mcp::HTTPErrorCategory::internalError,
                                  std::string("Could not start a session: ") + failure.what()));
    return;
  }
  transport->handleRequest(request, [sessions = sessions_, server, transport, clientSession,
                                     clock = options_.clock, done](mcp::HTTPResponse response) {
    auto id = response.headerExactly(mcp::kSessionIdHeader);
    bool keep = id && !response.isError();
    {
      MutexLock lock(sessions->mutex);
      --sessions->starting;
      if (keep) sessions->table[*id] = Sessions::Context{server, transport, clock(), clientSession};
    }
    if (!keep) {
      transport->disconnect();
      SessionManager::shared().remove(clientSession);
    }
    done(std::move(response));
  });
}

void HTTPHost::expireIdleSessions(TimePoint now) {
  std::vector<std::pair<std::string, std::shared_ptr<mcp::HTTPServerTransport>>> idle;
  {
    MutexLock lock(sessions_->mutex);
    for (const auto& [id, context] : sessions_->table) {
      if (now - context.lastAccessedAt > options_.sessionTimeout) idle.emplace_back(id, context.transport);
    }
  }
  for (const auto& [id, transport] : idle) {
    transport->disconnect();
    std::optional<std::string> ended;
    {
      MutexLock lock(sessions_->mutex);
      auto entry = sessions_->table.find(id);
      if (entry != sessions_->table.end() && entry->second.transport == transport) {
        ended = entry->second.clientSession;
        sessions_->table.erase(entry);
      }
    }
    if (ended) SessionManager::shared().remove(*ended);
  }
}

size_t HTTPHost::sessionCount() const {
  MutexLock lock(sessions_->mutex);
  return sessions_->table.size();
}

namespace {

void scheduleSweep(asio::steady_timer& timer, std::chrono::seconds interval, HTTPHost& host,
                   const std::function<HTTPHost::TimePoint()>& clock) {
  timer.expires_after(interval);
  timer.async_wait([&timer, interval, &host, clock](asio::error_code error) {
    if (error == asio::error::operation_aborted) return;
    try {
      host.expireIdleSessions(clock());
    } catch (...) {
      EscapedFailure::report("the idle-session sweep");
    }
    scheduleSweep(timer, interval, host, clock);
  });
}

// After a failed accept the next attempt waits, doubling from the first
// delay to the last: a connection left in the backlog while descriptors run
// out would otherwise make every attempt fail at once, and the loop spin.
constexpr std::chrono::milliseconds kFirstAcceptRetry{10};
constexpr std::chrono::milliseconds kLastAcceptRetry{1000};

// Descriptors no connection may take: the work of the connections already
// open needs some of its own (the audit log, a command's pipes, a fetch's
// socket, the sanitizers' checks in a debug build), and connections that
// hold every last one would leave it failing. A connection that would eat
// into them waits in the backlog until some are free again.
constexpr int kReservedDescriptors = 16;

// Whether this many descriptors can still be opened, found by opening them.
bool descriptorsToSpare(int listening) {
  std::array<int, kReservedDescriptors + 1> probes;
  int opened = 0;
  while (opened < static_cast<int>(probes.size())) {
    int probe = ::fcntl(listening, F_DUPFD_CLOEXEC, 0);
    if (probe < 0) break;
    probes[static_cast<size_t>(opened++)] = probe;
  }
  for (int i = 0; i < opened; ++i) ::close(probes[static_cast<size_t>(i)]);
  return opened == static_cast<int>(probes.size());
}

template <typename Gate>
void acceptNext(tcp::acceptor& acceptor, asio::steady_timer& retry, std::chrono::milliseconds backoff,
                asio::io_context& io, const std::shared_ptr<Gate>& gate, const ServerConfig& settings,
                const std::shared_ptr<TLSContext>& tls, const std::shared_ptr<ConnectionTable>& connections,
                HTTPLimits limits, HTTPHost& host) {
  acceptor.async_wait(tcp::acceptor::wait_read, [&acceptor, &retry, backoff, &io, gate, &settings, tls, connections,
                                                 limits, &host](asio::error_code waited) {
    if (waited == asio::error::operation_aborted || !acceptor.is_open()) return;
    auto rest = [&] {
      // Out of descriptors or memory, or a connection that died in the
      // backlog: the open connections go on being served meanwhile.
      retry.expires_after(backoff);
      retry.async_wait([&acceptor, &retry, backoff, &io, gate, &settings, tls, connections, limits,
                        &host](asio::error_code wait) {
        if (wait == asio::error::operation_aborted || !acceptor.is_open()) return;
        acceptNext(acceptor, retry, std::min(backoff * 2, kLastAcceptRetry), io, gate, settings, tls, connections,
                   limits, host);
      });
    };
    if (waited || !descriptorsToSpare(acceptor.native_handle())) return rest();
    asio::error_code error;
    tcp::socket socket(io);
    acceptor.accept(socket, error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      return acceptNext(acceptor, retry, backoff, io, gate, settings, tls, connections, limits, host);
    }
    if (error) return rest();
    // Whatever becomes of this connection, the next one is still accepted.
    {
      try {
        asio::error_code ignored;
        socket.set_option(asio::socket_base::reuse_address(true), ignored);
        auto endpoint = socket.remote_endpoint(ignored);
        std::string peer = ignored ? "" : endpoint.address().to_string();
        bool admitted = settings.ipAllowlist.empty() ||
                        (!peer.empty() && HTTPAccessControl::addressMatchesAllowlist(peer, settings.ipAllowlist));
        // Said once per address, so a mistyped list is seen without a
        // refused client flooding the log.
        if (!admitted && !peer.empty()) {
          if (auto notice = HTTPAccessControl::refusalNotice(peer, settings.ipAllowlist)) warn(*notice);
        }
        if (!admitted) {
          socket.shutdown(tcp::socket::shutdown_both, ignored);
          socket.close(ignored);
        } else {
          int fd = socket.release(ignored);
          if (!ignored) {
            HTTPConnection::serve(
                io, fd, tls, limits,
                [&host, gate](mcp::HTTPRequest request, auto done) {
                  host.respond(std::move(request), [gate, done](mcp::HTTPResponse response) {
                    MutexLock lock(gate->mutex);
                    if (gate->open) done(std::move(response));
                  });
                },
                connections, std::move(peer));
          }
        }
      } catch (...) {
        EscapedFailure::report("accepting an HTTP connection");
      }
    }
    acceptNext(acceptor, retry, kFirstAcceptRetry, io, gate, settings, tls, connections, limits, host);
  });
}

}  // namespace

void HTTPHost::start() {
  auto& network = *network_;
  network.tls = makeSSLContext(settings_);
  // Connections are bounded well below the descriptors the process may
  // open, so that clients holding sockets run it out of neither.
  uint64_t descriptors = DescriptorLimit::raiseToHard();
  network.connections =
      std::make_shared<ConnectionTable>(options_.connectionBounds.value_or(ConnectionTable::boundsFor(descriptors)));

  std::string bindHost = settings_.host;
  if (bindHost.size() > 2 && bindHost.front() == '[' && bindHost.back() == ']') {
    bindHost = bindHost.substr(1, bindHost.size() - 2);
  }
  asio::error_code error;
  tcp::resolver resolver(network.io);
  auto endpoints = resolver.resolve(bindHost, std::to_string(settings_.port), error);
  if (error || endpoints.empty()) {
    throw UnresolvedHost(fmt::format("cannot resolve {}: {}", settings_.host, error.message()));
  }
  tcp::endpoint endpoint = endpoints.begin()->endpoint();
  // The event loop runs on several threads: the listening socket and its
  // retry timer, like the sweep's timer, are touched only on a strand of
  // their own, so that stopping closes them in turn with their handlers,
  // never beside one.
  auto acceptor = std::make_unique<tcp::acceptor>(asio::make_strand(network.io));
  acceptor->open(endpoint.protocol(), error);
  if (!error) acceptor->set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor->bind(endpoint, error);
  if (!error) acceptor->listen(256, error);
  // Accepted only once the socket is ready, and never waited on.
  if (!error) acceptor->non_blocking(true, error);
  if (error) {
    throw std::runtime_error(
        fmt::format("cannot listen on {}:{}: {}", urlHost(settings_.host), settings_.port, error.message()));
  }
  network.acceptor = std::move(acceptor);

  warn(listeningLine(settings_, network.tls != nullptr));

  network.work.emplace(network.io.get_executor());
  network.acceptRetry = std::make_unique<asio::steady_timer>(network.acceptor->get_executor());
  acceptNext(*network.acceptor, *network.acceptRetry, kFirstAcceptRetry, network.io, network.gate, settings_,
             network.tls, network.connections, options_.limits, *this);
  network.sweepTimer = std::make_unique<asio::steady_timer>(asio::make_strand(network.io));
  scheduleSweep(*network.sweepTimer, options_.sweepInterval, *this, options_.clock);

  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  {
    MutexLock lock(network.mutex);
    network.running = true;
  }
  for (unsigned i = 0; i < cores; ++i) {
    network.threads.emplace_back([&network] {
      // A handler that lets an exception escape ends only that handler: the
      // event loop picks up where it was.
      for (;;) {
        try {
          network.io.run();
          return;
        } catch (...) {
          EscapedFailure::report("the HTTP event loop");
        }
      }
    });
  }
}

void HTTPHost::wait() {
  MutexLock lock(network_->mutex);
  while (network_->running) network_->stopped.wait(lock.forWait());
}

void HTTPHost::run() {
  start();
  wait();
}

void HTTPHost::stop() {
  auto& network = *network_;
  {
    MutexLock lock(network.mutex);
    if (!network.running) return;
  }
  if (network.acceptor) {
    asio::post(network.acceptor->get_executor(), [&network] {
      asio::error_code ignored;
      network.acceptor->close(ignored);
      if (network.acceptRetry) network.acceptRetry->cancel();
    });
  }
  if (network.sweepTimer) asio::post(network.sweepTimer->get_executor(), [&network] { network.sweepTimer->cancel(); });
  network.work.reset();
  network.io.stop();
  for (auto& thread : network.threads) thread.join();
  network.threads.clear();
  {
    MutexLock lock(network.gate->mutex);
    network.gate->open = false;
  }
  {
    MutexLock lock(network.mutex);
    network.running = false;
  }
  network.stopped.notify_all();
}

void runHTTPHost(const ServerConfig& settings) {
  HTTPHost host(settings);
  host.run();
}

}  // namespace nurlo
