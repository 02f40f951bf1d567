#include "mcp/http_server_transport.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mcp/json_rpc.h"
#include "mcp/server.h"
#include "mcp/types.h"
#include "support/json_text.h"

namespace nurlo::mcp {
namespace {

std::string upperCased(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// An object the server answers, whatever its shape: an invalid one is refused
// on its own (under its id, or null when no answer may carry that), so that
// the rest of its batch is answered.
bool expectsAnswer(const Value& message) {
  const JsonRpc::Kind kind = JsonRpc::read(message).kind;
  return kind == JsonRpc::Kind::request || kind == JsonRpc::Kind::invalid;
}

// A lone object that is no JSON-RPC message is refused whole, as a body that
// is no object is; one in a batch is refused alone, so that the batch's sound
// members are answered. One invalid only for its id, or for a value no
// reader here holds, is a message all the same, refused under what it names.
bool isMessage(const Value& message) {
  const JsonRpc::Message read = JsonRpc::read(message);
  return read.kind != JsonRpc::Kind::invalid || read.unanswerableId || read.holdsUnreadable;
}

bool isInitializeRequest(const Value& message) {
  JsonRpc::Message read = JsonRpc::read(message);
  return read.kind == JsonRpc::Kind::request && read.method == "initialize";
}

template <typename Predicate>
bool anyMessage(const Value& message, Predicate predicate) {
  if (!message.is_array()) return predicate(message);
  return std::ranges::any_of(message, predicate);
}

std::vector<std::string> supportedVersions() {
  return {std::begin(kSupportedProtocolVersions), std::end(kSupportedProtocolVersions)};
}

HTTPResponse invalid(int status, std::string_view detail, const std::optional<std::string>& sessionId) {
  return HTTPResponse::error(status, HTTPErrorCategory::invalidRequest, detail, sessionId);
}

}  // namespace

std::shared_ptr<HTTPServerTransport> HTTPServerTransport::make(Options options) {
  return std::shared_ptr<HTTPServerTransport>(new HTTPServerTransport(std::move(options)));
}

std::string HTTPServerTransport::randomSessionId() {
  std::array<unsigned char, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) filled += static_cast<size_t>(got);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02X}", bytes[i]);
  }
  return text;
}

void HTTPServerTransport::connect(std::shared_ptr<Server> server) {
  MutexLock lock(mutex_);
  server_ = std::move(server);
}

std::optional<std::string> HTTPServerTransport::sessionId() const {
  MutexLock lock(mutex_);
  return sessionId_;
}

HTTPResponse::Headers HTTPServerTransport::sessionHeaders() const {
  MutexLock lock(mutex_);
  if (!sessionId_) return {};
  return {{kSessionIdHeader, *sessionId_}};
}

void HTTPServerTransport::disconnect() {
  std::shared_ptr<EventStream> stream;
  std::shared_ptr<Server> server;
  {
    MutexLock lock(mutex_);
    terminated_ = true;
    stream = std::move(standaloneStream_);
    server = server_;
  }
  if (server) server->endSession();
  if (stream) stream->finish();
}

void HTTPServerTransport::handleRequest(const HTTPRequest& request, const Completion& done) {
  ValidationContext context;
  context.method = upperCased(request.method);
  context.supportedProtocolVersions = supportedVersions();
  bool terminated = false;
  {
    MutexLock lock(mutex_);
    terminated = terminated_;
    context.sessionId = sessionId_;
  }
  // Answers go out with the lock released: a completion may call back in
  // (a refused initialize disconnects the transport it came through).
  if (terminated) {
    done(invalid(404, "Not Found: Session has been terminated", context.sessionId));
    return;
  }
  if (context.method == "POST") return handlePost(request, std::move(context), done);
  if (context.method == "GET") return handleGet(request, context, done);
  if (context.method == "DELETE") return handleDelete(request, context, done);
  done(HTTPResponse::error(405, HTTPErrorCategory::invalidRequest, "Method Not Allowed", context.sessionId,
                           {{"Allow", "GET, POST, DELETE"}}));
}

void HTTPServerTransport::handlePost(const HTTPRequest& request, ValidationContext context, const Completion& done) {
  if (!request.body || request.body->empty()) {
    done(HTTPResponse::error(400, HTTPErrorCategory::parseError, "Empty request body", context.sessionId));
    return;
  }
  // Counted before it is parsed: the value of a message of many small
  // members takes many times its text, so a session too busy to take it
  // must refuse it unread.
  std::shared_ptr<Server::HeldText> held;
  {
    std::shared_ptr<Server> connected;
    {
      MutexLock lock(mutex_);
      connected = server_;
    }
    if (connected) {
      auto hold = connected->holdText(request.body->size());
      if (!hold) {
        done(HTTPResponse::error(429, HTTPErrorCategory::invalidRequest, "Too Many Requests: " + hold.error(),
                                 context.sessionId));
        return;
      }
      held = std::make_shared<Server::HeldText>(std::move(*hold));
    }
  }
  auto parsed = JsonRpc::parse(*request.body);
  if (!parsed && parsed.error().code == JsonRpc::kInvalidRequest) {
    done(HTTPResponse::errorUnder(JsonRpc::refusedId(*request.body, parsed.error()), 400,
                                  HTTPErrorCategory::invalidRequest, JsonRpc::kNestingRefusal, context.sessionId));
    return;
  }
  Value message = parsed ? std::move(*parsed) : Value();
  const auto isObject = [](const Value& member) { return member.is_object(); };
  bool wellFormed = parsed && (message.is_array() ? !message.empty() && std::ranges::all_of(message, isObject)
                                                  : message.is_object() && isMessage(message));
  if (!wellFormed) {
    done(HTTPResponse::error(400, HTTPErrorCategory::parseError, "Invalid JSON-RPC message", context.sessionId));
    return;
  }
  context.isInitializationRequest = anyMessage(message, isInitializeRequest);
  if (auto refusal = runValidation(options_.validators, request, context)) {
    done(std::move(*refusal));
    return;
  }

  std::shared_ptr<Server> server;
  std::optional<HTTPResponse> refusal;
  {
    MutexLock lock(mutex_);
    if (context.isInitializationRequest) {
      if (sessionId_) {
        refusal = invalid(400, "Bad Request: Server already initialized", sessionId_);
      } else if (message.is_array() && message.size() > 1) {
        refusal = invalid(400, "Bad Request: Only one initialization request is allowed", sessionId_);
      } else {
        sessionId_ = options_.sessionIdGenerator();
      }
    }
    server = server_;
  }
  if (refusal) {
    done(std::move(*refusal));
    return;
  }
  if (!server) {
    done(HTTPResponse::error(500, HTTPErrorCategory::internalError, "No server is connected", context.sessionId));
    return;
  }

  HTTPResponse::Headers headers = sessionHeaders();
  if (!anyMessage(message, expectsAnswer)) {
    server->handle(std::move(message), [](Value) {});
    held.reset();
    done(HTTPResponse::accepted(std::move(headers)));
    return;
  }
  headers.insert(headers.begin(), {"Content-Type", "application/json"});
  server->handleWire(std::move(message), [done, headers, held, waits = request.waits](std::string reply) {
    if (held) held->release();
    if (reply.empty()) {
      // Its client has gone, and what was made for it was let go: nothing
      // is said rather than that the request was taken.
      if (waits && waits->clientGone().stop_requested()) {
        done(HTTPResponse::unanswered());
        return;
      }
      // Cancelled by the client: no answer goes out, and the post is closed.
      done(HTTPResponse::accepted({headers.begin() + 1, headers.end()}));
      return;
    }
    done(HTTPResponse::data(std::move(reply), headers));
  }, request.waits);
}

bool HTTPServerTransport::streamOpen() const {
  std::shared_ptr<EventStream> stream;
  {
    MutexLock lock(mutex_);
    stream = standaloneStream_;
  }
  return stream && stream->open();
}

void HTTPServerTransport::handleGet(const HTTPRequest& request, const ValidationContext& context,
                                    const Completion& done) {
  if (auto refusal = runValidation(options_.validators, request, context)) {
    done(std::move(*refusal));
    return;
  }
  auto stream = std::make_shared<EventStream>();
  std::optional<HTTPResponse> refusal;
  {
    MutexLock lock(mutex_);
    if (standaloneStream_ && standaloneStream_->open()) {
      refusal = invalid(409, "Conflict: Only one SSE stream is allowed per session", sessionId_);
    } else {
      standaloneStream_ = stream;
    }
  }
  if (refusal) {
    done(std::move(*refusal));
    return;
  }
  HTTPResponse::Headers headers{{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  for (auto& header : sessionHeaders()) headers.push_back(std::move(header));
  done(HTTPResponse::streamed(stream, std::move(headers)));
}

void HTTPServerTransport::handleDelete(const HTTPRequest& request, const ValidationContext& context,
                                       const Completion& done) {
  if (auto refusal = runValidation(options_.validators, request, context)) {
    done(std::move(*refusal));
    return;
  }
  HTTPResponse::Headers headers = sessionHeaders();
  disconnect();
  done(HTTPResponse::ok(std::move(headers)));
}

}  // namespace nurlo::mcp
