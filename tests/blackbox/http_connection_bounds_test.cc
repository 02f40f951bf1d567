// Clients that open more connections than a worker serving HTTP has room
// for: its descriptors stay bounded, and a new client is still answered.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "testing/http_worker_process.h"
#include "testing/temp_dir.h"
#include "testing/test_certificate.h"

namespace nurlo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Hundreds of sockets may need more descriptors than the test's own soft
// limit allows.
void raiseOwnDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_cur, wanted) << "the test needs " << wanted << " descriptors";
}

// Sockets the test holds open, closed at scope end.
struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) ::close(fd);
  }
};

// A connection to 127.0.0.1, or -1 when it could not be made within a few
// seconds.
int connectRaw(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    pollfd out{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (errno != EINPROGRESS || ::poll(&out, 1, 5000) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

// With a descriptor limit as low as common soft limits, idle sockets (some
// having sent a first fragment) take the connections' room, and a new
// client must still be answered at once, key and all.
TEST(HTTPConnectionBounds, IdleSocketsUnderALowDescriptorLimitLeaveANewClientAnswered) {
  constexpr unsigned kLimit = 256;
  constexpr int kIdle = 300;
  raiseOwnDescriptorLimit(kIdle + 256);
  TempDir folder;
  auto certificate = writeSelfSignedCertificate(folder.path());
  struct Case {
    std::string name;
    std::vector<std::string> tls;
    std::string fragment;  // what half the idle sockets send before falling silent
  };
  const Case cases[] = {
      {"plain", {}, "POST /mcp HTTP/1.1\r\nHo"},
      {"TLS", {"--ssl-certfile", certificate.certFile, "--ssl-keyfile", certificate.keyFile}, "\x16\x03\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--auth-key", "s3cret"};
    args.insert(args.end(), c.tls.begin(), c.tls.end());
    HTTPWorkerProcess worker(args, c.tls.empty() ? "http" : "https", {}, kLimit);
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    {
      std::ifstream limits("/proc/" + std::to_string(worker.process().pid()) + "/limits");
      std::string text((std::istreambuf_iterator<char>(limits)), std::istreambuf_iterator<char>());
      ASSERT_NE(text.find(fmt::format("Max open files            {:<21}{:<21}", kLimit, kLimit)), std::string::npos)
          << text;
    }
    Sockets idle;
    for (int i = 0; i < kIdle; ++i) {
      int fd = connectRaw(worker.port());
      if (fd < 0) continue;
      idle.fds.push_back(fd);
      if (i % 2) (void)::send(fd, c.fragment.data(), c.fragment.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    EXPECT_EQ(idle.fds.size(), static_cast<size_t>(kIdle));

    auto start = Clock::now();
    std::optional<HTTPTestClient::TLS> tls;
    if (!c.tls.empty()) tls.emplace();
    HTTPTestClient client("127.0.0.1", worker.port(), tls);
    ASSERT_TRUE(client.connected());
    auto request = worker.post(initializeRequest("newcomer"));
    request.headers.emplace_back("Authorization", "Bearer s3cret");
    client.send(request);
    auto response = client.readResponse(std::chrono::seconds(40));
    auto took = Clock::now() - start;
    ASSERT_TRUE(response) << worker.process().stderrText();
    EXPECT_EQ(response->status, 200) << response->body;
    EXPECT_LT(took, std::chrono::seconds(5))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

}  // namespace
}  // namespace nurlo::testing
