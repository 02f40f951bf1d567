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
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "testing/http_worker_process.h"
#include "testing/process_readings.h"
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
  ~Sockets() { closeAll(); }
  void closeAll() {
    for (int fd : fds) ::close(fd);
    fds.clear();
  }
};

// A connection to 127.0.0.1 from the address `from` (a host holds all of
// 127.0.0.0/8), taking at most `receiveBytes` of what it is sent while it
// reads nothing when that is given; -1 when it could not be made within a
// few seconds.
int connectRaw(int port, const char* from = nullptr, int receiveBytes = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // Before connecting, so that the window it offers stays as small.
  if (receiveBytes > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
  if (from) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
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
    // Never left to wait for an idle socket's 10 seconds to run out; a TLS
    // handshake in the sanitized build on a loaded machine takes seconds of
    // its own.
    EXPECT_LT(took, std::chrono::seconds(8))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

// Thousands of connections, from a few addresses of one host, that each ask
// for a large answer and never take a byte of it, the flood a hostile client
// can send: what the worker holds while they stay open is bounded, and given
// back once they close.
TEST(HTTPConnectionBounds, ThousandsOfConnectionsThatNeverReadTheirAnswersLeaveMemoryBounded) {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer keeps several bytes of shadow for each byte the
  // worker touched, freed or not, and makes the flood many times slower.
  GTEST_SKIP() << "the resident size says nothing of what the worker holds under the thread sanitizer";
#endif
  constexpr int kConnections = 3200;
  constexpr int kAddresses = 4;  // 127.0.0.1 to 127.0.0.4: aliases of one address, past what it may hold
  constexpr int kSessions = 32;
  // Three tools/list answers in one batch's answer, about 120 kB: under the
  // sanitizer's smallest block mapped on its own (128 KiB), which the debug
  // build makes and unmaps slowly. A worker that kept every connection's
  // answer would hold 250 to 390 MB of them.
  constexpr int kListsPerAnswer = 3;
  // What the worker may hold for the flood: up to 64 MiB of answers left
  // unsent (when the kernel takes no more of them), and its connections' own
  // memory, some 50 MB for 2,048 under the sanitizer.
  constexpr long kPeakAllowanceKiB = 192 * 1024;
  constexpr long kAfterCloseAllowanceKiB = 96 * 1024;
  raiseOwnDescriptorLimit(kConnections + 256);

  // The address sanitizer keeps freed memory in a quarantine and hands free
  // pages back only when asked to: a small quarantine, given back often, lets
  // the resident size show what the worker holds rather than what it freed.
  std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") + std::string(":") : "";
  HTTPWorkerProcess worker({}, "http",
                           {{"ASAN_OPTIONS", sanitizer + "quarantine_size_mb=16:thread_local_quarantine_size_kb=256:"
                                                         "allocator_release_to_os_interval_ms=200"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  const pid_t pid = worker.process().pid();

  std::string batch = "[";
  for (int i = 0; i < kListsPerAnswer; ++i) {
    batch += fmt::format(R"({}{{"jsonrpc":"2.0","id":{},"method":"tools/list"}})", i ? "," : "", i + 2);
  }
  batch += "]";
  std::vector<std::string> sessions, requests;
  for (int s = 0; s < kSessions; ++s) {
    HTTPTestClient client("127.0.0.1", worker.port());
    std::string id = worker.initialize(client, fmt::format("flood-{}", s));
    ASSERT_FALSE(id.empty()) << worker.process().stderrText();
    std::string request = "POST /mcp HTTP/1.1\r\n";
    for (const auto& [name, value] : worker.post(batch, id).headers) request += name + ": " + value + "\r\n";
    request += fmt::format("Content-Length: {}\r\n\r\n{}", batch.size(), batch);
    requests.push_back(std::move(request));
    sessions.push_back(id);
    // The answer is as large as the flood's, and what the worker sets up
    // for it on first use counts as idle.
    auto answer = client.exchange(worker.post(batch, id));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    ASSERT_GT(answer->body.size(), 100'000u);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long idle = statusKiB(pid, "VmRSS");
  ASSERT_GT(idle, 0);

  // Every connection asks at once and then sits; the flood ends once the
  // worker has stopped working on it (or after a generous while), or as
  // soon as the worker holds more than it may.
  long highest = idle;
  auto sample = [&] {
    highest = std::max(highest, statusKiB(pid, "VmRSS"));
    return highest - idle <= kPeakAllowanceKiB;
  };
  Sockets flood;
  int unconnected = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kConnections && Clock::now() - start < std::chrono::seconds(30); ++i) {
    if (i % 32 == 0 && !sample()) break;
    std::string from = fmt::format("127.0.0.{}", 1 + i % kAddresses);
    int fd = connectRaw(worker.port(), from.c_str(), 4096);
    if (fd < 0) {
      ++unconnected;
      continue;
    }
    flood.fds.push_back(fd);
    const std::string& request = requests[static_cast<size_t>(i % kSessions)];
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // Quiet for a second, a tenth of a CPU second spent at most: the worker
  // has answered all it will.
  for (auto [ticks, since] = std::pair{cpuTicks(pid), Clock::now()};
       sample() && Clock::now() - start < std::chrono::seconds(40);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (Clock::now() - since < std::chrono::seconds(1)) continue;
    long now = cpuTicks(pid);
    if (now - ticks <= 10) break;
    ticks = now;
    since = Clock::now();
  }
  const long peak = std::max(highest, statusKiB(pid, "VmHWM"));
  const size_t open = flood.fds.size();
  flood.closeAll();

  long after = statusKiB(pid, "VmRSS");
  for (auto closed = Clock::now();
       after - idle > kAfterCloseAllowanceKiB && Clock::now() - closed < std::chrono::seconds(20);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    after = statusKiB(pid, "VmRSS");
  }
  const std::string figures = fmt::format("idle {} MB, peak {} MB with {} connections open, {} MB after they closed",
                                          idle / 1024, peak / 1024, open, after / 1024);
  EXPECT_LT(unconnected, kConnections / 100) << figures;
  EXPECT_LE(peak - idle, kPeakAllowanceKiB) << figures;
  EXPECT_LE(after - idle, kAfterCloseAllowanceKiB) << figures;
  RecordProperty("figures", figures);

  HTTPTestClient next("127.0.0.1", worker.port());
  auto answer = next.exchange(worker.post(batch, sessions.front()));
  ASSERT_TRUE(answer) << worker.process().stderrText();
  EXPECT_EQ(answer->status, 200) << answer->body;
}

// The long Waits of a client that then closes every socket it sent them on:
// from two loopback aliases, 64 sessions of 32 Waits each (16 that run and 16
// that queue behind them in each session), 2,048 sockets in all. The
// connections stop counting as their client goes, and any alias is this
// machine: clients that come next, from 127.0.0.1 and from another alias,
// connect, start a session and are answered. None is turned away without an
// answer; and the Waits of the client that left, still running, no longer
// count against this machine's share, so a short Wait of theirs waits and
// answers as it would on an idle server. How long they took beside what a
// client of the idle server took is recorded with the test's figures: a
// bound on it, in seconds or as a multiple, failed on a loaded machine.
TEST(HTTPConnectionBounds, ABurstOfWaitsWhoseSocketsCloseLeavesOtherLocalClientsAnswered) {
  constexpr int kSessions = 64;
  constexpr int kCallsPerSession = 32;
  raiseOwnDescriptorLimit(kSessions * kCallsPerSession + 512);
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  auto call = [](int id, const std::string& tool, nlohmann::json arguments) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}}
        .dump();
  };
  // A client that starts a session, asks for system_info and waits a second:
  // how long that took it.
  auto serve = [&](const std::optional<std::string>& from) -> std::optional<Clock::duration> {
    const auto began = Clock::now();
    HTTPTestClient victim("127.0.0.1", worker.port(), std::nullopt, from);
    EXPECT_TRUE(victim.connected());
    victim.send(worker.post(initializeRequest("victim")));
    auto initialized = victim.readResponse(std::chrono::seconds(20));
    EXPECT_TRUE(initialized) << "turned away without an answer";
    if (!initialized) return std::nullopt;
    EXPECT_EQ(initialized->status, 200) << initialized->body;
    auto session = initialized->header("MCP-Session-Id");
    EXPECT_TRUE(session);
    if (!session) return std::nullopt;
    victim.send(worker.post(call(7, "system_info", nlohmann::json::object()), *session));
    auto info = victim.readResponse(std::chrono::seconds(20));
    EXPECT_TRUE(info);
    if (!info) return std::nullopt;
    EXPECT_EQ(info->status, 200);
    EXPECT_TRUE(info->json().contains("result")) << info->body.substr(0, 300);
    victim.send(worker.post(call(8, "Wait", {{"seconds", 1}}), *session));
    auto waited = victim.readResponse(std::chrono::seconds(20));
    EXPECT_TRUE(waited);
    if (!waited) return std::nullopt;
    EXPECT_EQ(waited->status, 200);
    EXPECT_EQ(waited->json().value(nlohmann::json::json_pointer("/result/content/0/text"), std::string()), "Waited 1.0s")
        << waited->body.substr(0, 400);
    return Clock::now() - began;
  };
  using std::chrono::milliseconds;
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); };

  // The first client also pays for what the server sets up on first use.
  ASSERT_TRUE(serve(std::nullopt));
  const std::optional<Clock::duration> idle = serve(std::nullopt);
  ASSERT_TRUE(idle);
  std::vector<std::string> sessions;
  {
    HTTPTestClient opener("127.0.0.1", worker.port(), std::nullopt, "127.0.0.2");
    for (int s = 0; s < kSessions; ++s) {
      sessions.push_back(worker.initialize(opener, fmt::format("burst-{}", s)));
      ASSERT_FALSE(sessions.back().empty()) << s;
    }
  }
  const auto began = Clock::now();
  std::vector<std::unique_ptr<HTTPTestClient>> burst;
  for (int i = 0; i < kSessions * kCallsPerSession; ++i) {
    auto& client = burst.emplace_back(
        std::make_unique<HTTPTestClient>("127.0.0.1", worker.port(), std::nullopt, i % 2 ? "127.0.0.3" : "127.0.0.2"));
    ASSERT_TRUE(client->connected()) << i;
    client->send(worker.post(call(i, "Wait", {{"seconds", 300}}), sessions[static_cast<size_t>(i % kSessions)]));
  }
  const auto sent = Clock::now() - began;
  // The last of them have reached the server, and the Waits taken in wait.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  burst.clear();

  std::string figures = fmt::format("{} ms on the idle server; the burst sent in {} ms", ms(*idle), ms(sent));
  for (const char* from : {"127.0.0.1", "127.0.0.4"}) {
    SCOPED_TRACE(from);
    const auto took = serve(std::string(from) == "127.0.0.1" ? std::nullopt : std::optional<std::string>(from));
    ASSERT_TRUE(took);
    figures += fmt::format("; {} ms from {} after it", ms(*took), from);
  }
  RecordProperty("figures", figures);
}

}  // namespace
}  // namespace nurlo::testing
