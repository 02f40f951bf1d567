// Bytes a web server answers an https fetch with, served from 127.0.0.1 to
// the HTTP client as fetch_url uses it: its TLS client handshake (BoringSSL
// behind our memory buffers, the certificate checked against the system's
// anchors) and whatever follows. No answer may crash or hang the client; a
// failure is told in a sentence of valid UTF-8.
//
// The whole input is what the server sends once it has the client's first
// flight.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "fuzz_environment.h"
#include "support/thread_annotations.h"
#include "support/utf8_text.h"
#include "system/fetch_routes.h"
#include "system/http_client.h"

using namespace nurlo;

namespace {

// Answers every connection with the current answer as soon as the client's
// first bytes (its hello) arrive, then waits for the client to hang up.
class LocalServer {
 public:
  LocalServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    fuzzing::require(listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                         ::listen(listener_, 16) == 0 &&
                         ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                     "the local server cannot listen");
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  uint16_t port() const { return port_; }

  void answerWith(std::string answer) {
    MutexLock lock(mutex_);
    answer_ = std::move(answer);
  }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::string answer;
      {
        MutexLock lock(mutex_);
        answer = answer_;
      }
      char buffer[16384];
      if (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        for (size_t sent = 0; sent < answer.size();) {
          const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
      }
      ::shutdown(fd, SHUT_WR);
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(fd);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  // Set by the fuzzing thread, read by the serving one.
  Mutex mutex_;
  std::string answer_ GUARDED_BY(mutex_);
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LocalServer* server = new LocalServer();  // lives as long as the process
  static const FetchRoutes routes =
      *FetchRoutes::parse("public.test=203.0.113.5:443@127.0.0.1:" + std::to_string(server->port()));
  server->answerWith(std::string(reinterpret_cast<const char*>(data), size));

  HttpRequest request{.url = *WebUrl::parse("https://public.test/page"),
                      .addresses = {"203.0.113.5"},
                      .connect = routes.connect,
                      .headers = {{"Connection", "close"}},
                      .idleTimeout = std::chrono::seconds(5),
                      .bodyLimit = 64};
  auto response = HttpClient::get(request);
  if (response) {
    fuzzing::require(response->body.size() <= request.bodyLimit, "a body grew past its limit");
  } else {
    fuzzing::require(!response.error().empty() && Utf8Text::isValid(response.error()), "a failure that is no text");
  }
  return 0;
}
