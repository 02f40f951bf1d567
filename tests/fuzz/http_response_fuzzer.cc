// Bytes a web server answers with, served from 127.0.0.1 to the HTTP client
// as fetch_url uses it: no answer may crash or hang the client, a body never
// grows past its limit, and the text fetch_url makes of any answer is valid
// UTF-8 that starts as one of its three forms.
//
// The first byte chooses the reader: the client alone with a small body
// limit, or the whole page fetch (redirects to the same server included).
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
#include "system/page_fetcher.h"

using namespace nurlo;

namespace {

// Answers every connection with the current answer after reading the
// request's head, then waits for the client to hang up.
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
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      for (size_t sent = 0; sent < answer.size();) {
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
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
      *FetchRoutes::parse("public.test=203.0.113.5:80@127.0.0.1:" + std::to_string(server->port()));
  if (size == 0) return 0;
  server->answerWith(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  if (data[0] & 1) {
    const std::string text = PageFetcher::fetchURLAsText("http://public.test/page", 5, {}, routes).text;
    fuzzing::require(Utf8Text::isValid(text), "the fetched text is not valid UTF-8");
    fuzzing::require(text.starts_with("URL: http://public.test/") || text.starts_with("Fetch failed: ") ||
                         text.starts_with("Refused: "),
                     "the fetched text has none of its forms");
    return 0;
  }
  HttpRequest request{.url = *WebUrl::parse("http://public.test/page"),
                      .addresses = {"203.0.113.5"},
                      .connect = routes.connect,
                      .headers = {{"Connection", "close"}},
                      .idleTimeout = std::chrono::seconds(5),
                      .bodyLimit = 64};
  auto response = HttpClient::get(request);
  if (response) {
    fuzzing::require(response->body.size() <= request.bodyLimit, "a body grew past its limit");
    fuzzing::require(response->status >= 100 && response->status <= 999, "a status that is no status");
  }
  return 0;
}
