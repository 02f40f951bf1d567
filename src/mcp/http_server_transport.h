// The stateful streamable-HTTP server transport: one MCP session, its id, its
// request checks and the event stream a client may open with GET. Requests
// are handed in by an HTTP host; the MCP server object answers them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mcp/http_request.h"
#include "mcp/http_request_validator.h"
#include "mcp/http_response.h"
#include "support/thread_annotations.h"

namespace nurlo::mcp {

class Server;

class HTTPServerTransport : public std::enable_shared_from_this<HTTPServerTransport> {
 public:
  struct Options {
    std::function<std::string()> sessionIdGenerator = randomSessionId;
    ValidationPipeline validators;
  };
  using Completion = std::function<void(HTTPResponse)>;

  static std::shared_ptr<HTTPServerTransport> make(Options options);

  // Starts the server on this transport: messages go to its handle().
  void connect(std::shared_ptr<Server> server);

  // Answers one request; `done` is called once, possibly from another thread.
  void handleRequest(const HTTPRequest& request, const Completion& done);

  // Ends the session: later requests get 404, an open event stream ends,
  // and a question its calls wait on is answered for nobody.
  void disconnect();

  std::optional<std::string> sessionId() const;

  // Whether the client holds the session's event stream open.
  bool streamOpen() const EXCLUDES(mutex_);

  // A fresh random UUID in its text form.
  static std::string randomSessionId();

 private:
  explicit HTTPServerTransport(Options options) : options_(std::move(options)) {}
  void handlePost(const HTTPRequest& request, ValidationContext context, const Completion& done);
  void handleGet(const HTTPRequest& request, const ValidationContext& context, const Completion& done);
  void handleDelete(const HTTPRequest& request, const ValidationContext& context, const Completion& done);
  HTTPResponse::Headers sessionHeaders() const EXCLUDES(mutex_);

  Options options_;
  // The host hands requests in on several threads at once.
  mutable Mutex mutex_;
  std::shared_ptr<Server> server_ GUARDED_BY(mutex_);
  std::optional<std::string> sessionId_ GUARDED_BY(mutex_);
  bool terminated_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<EventStream> standaloneStream_ GUARDED_BY(mutex_);
};

}  // namespace nurlo::mcp
