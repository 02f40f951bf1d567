// Bytes from a TCP peer of the HTTPS listener: the connection's TLS server
// handshake (BoringSSL behind our memory buffers) and, past it, the HTTP it
// carries, all as HTTPConnection serves them. No bytes may crash or hang the
// connection: once the peer has sent them and shut its side, the server
// closes, and the process lives.
//
// The whole input is what the peer sends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include <asio.hpp>

#include "fuzz_environment.h"
#include "server/http_connection.h"
#include "server/http_host.h"
#include "server/tls_context.h"
#include "testing/test_certificate.h"

using namespace nurlo;

namespace {

struct EventLoop {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread{[this] { io.run(); }};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EventLoop* loop = new EventLoop();  // lives as long as the process
  static ServerConfig settings = [] {
    const auto files = testing::writeSelfSignedCertificate(std::getenv("HOME"));
    ServerConfig made;
    made.transport = TransportKind::http;
    made.port = 8000;
    made.certFile = files.certFile;
    made.keyFile = files.keyFile;
    return made;
  }();
  static std::shared_ptr<TLSContext> tls = makeSSLContext(settings);
  static HTTPHost::Options options = [] {
    HTTPHost::Options made;
    made.sessionIdGenerator = [] { return std::string("fuzz-session"); };
    made.limits.maxBodyBytes = 64 * 1024;
    made.limits.maxHeaderBytes = 8 * 1024;
    return made;
  }();
  static auto host = std::make_shared<HTTPHost>(settings, options);

  int pair[2];
  fuzzing::require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "socketpair");
  HTTPConnection::serve(loop->io, pair[0], tls, options.limits,
                        [](mcp::HTTPRequest request, std::function<void(mcp::HTTPResponse)> done) {
                          host->respond(std::move(request), done);
                        });
  (void)fuzzing::exchange(pair[1], data, size);
  ::close(pair[1]);
  return 0;
}
