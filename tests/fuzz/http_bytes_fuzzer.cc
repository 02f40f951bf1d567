// Bytes from a TCP peer, through one connection (llhttp, limits), the host's
// routing and session table, the session transport's checks and the server
// object, with and without a bearer key. Every answer written back must be
// HTTP that parses, every JSON body valid JSON, and the process must live.
//
// The first byte of an input chooses the configuration; the rest is what the
// peer sends before it shuts down its side. Sessions are named
// "fuzz-session", so inputs can reach one after initializing it.
#include <llhttp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include <asio.hpp>

#include "fuzz_environment.h"
#include "server/http_connection.h"
#include "server/http_host.h"

using namespace nurlo;

namespace {

struct EventLoop {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread{[this] { io.run(); }};
};

// What a client reads back: each response's content type and body.
struct ResponseReader {
  std::string field, value, contentType, body;
  bool ok = true;

  static ResponseReader& of(llhttp_t* parser) { return *static_cast<ResponseReader*>(parser->data); }

  void check(const std::string& output) {
    llhttp_settings_t settings;
    llhttp_settings_init(&settings);
    settings.on_header_field = [](llhttp_t* p, const char* at, size_t n) {
      auto& self = of(p);
      if (!self.value.empty()) self.field.clear(), self.value.clear();
      self.field.append(at, n);
      return 0;
    };
    settings.on_header_value = [](llhttp_t* p, const char* at, size_t n) {
      auto& self = of(p);
      self.value.append(at, n);
      if (strcasecmp(self.field.c_str(), "Content-Type") == 0) self.contentType = self.value;
      return 0;
    };
    settings.on_message_begin = [](llhttp_t* p) {
      auto& self = of(p);
      self.field.clear(), self.value.clear(), self.contentType.clear(), self.body.clear();
      return 0;
    };
    settings.on_body = [](llhttp_t* p, const char* at, size_t n) {
      of(p).body.append(at, n);
      return 0;
    };
    settings.on_message_complete = [](llhttp_t* p) {
      auto& self = of(p);
      if (self.contentType == "application/json" && !self.body.empty()) {
        fuzzing::require(fuzzing::isStrictJson(self.body), "a JSON body is not valid JSON");
      }
      return 0;
    };
    llhttp_t parser;
    llhttp_init(&parser, HTTP_RESPONSE, &settings);
    parser.data = this;
    llhttp_errno_t status = llhttp_execute(&parser, output.data(), output.size());
    fuzzing::require(status == HPE_OK || status == HPE_PAUSED, "the server wrote something that is not HTTP");
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EventLoop* loop = new EventLoop();  // lives as long as the process
  if (size == 0) return 0;

  ServerConfig settings;
  settings.transport = TransportKind::http;
  settings.port = 8000;
  if (data[0] & 1) settings.authKey = "fuzz-key";
  HTTPHost::Options options;
  options.sessionIdGenerator = [] { return std::string("fuzz-session"); };
  options.limits.maxBodyBytes = 64 * 1024;
  options.limits.maxHeaderBytes = 8 * 1024;
  auto host = std::make_shared<HTTPHost>(settings, options);

  int pair[2];
  fuzzing::require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "socketpair");
  HTTPConnection::serve(loop->io, pair[0], nullptr, options.limits,
                        [host](mcp::HTTPRequest request, std::function<void(mcp::HTTPResponse)> done) {
                          host->respond(std::move(request), done);
                        });
  std::string output = fuzzing::exchange(pair[1], data + 1, size - 1);
  ::close(pair[1]);
  ResponseReader().check(output);
  return 0;
}
