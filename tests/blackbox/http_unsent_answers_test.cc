// Clients over HTTP owed answers they have not taken yet, beside another
// client on this machine, a process of its own, whose batches held open by
// long Waits pass what the server holds for all clients (64 MiB): the other's
// connections are closed to keep that bound, never an honest client's,
// however it is owed its answer and however often the other sends a byte.
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testing/forked_child.h"
#include "testing/http_worker_process.h"
#include "testing/process_readings.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A batch of `lists` tools/list (about 40 kB of answer each), after a Wait of
// `waitSeconds` when one is given.
std::string batchOf(std::optional<int> waitSeconds, int lists) {
  json batch = json::array();
  if (waitSeconds) {
    batch.push_back({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "tools/call"},
                     {"params", {{"name", "Wait"}, {"arguments", {{"seconds", *waitSeconds}}}}}});
  }
  for (int id = 1; id <= lists; ++id) batch.push_back({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/list"}});
  return batch.dump();
}

// How a client takes its answer: after `first`, `piece` bytes at a time,
// `pause` apart.
struct Taking {
  std::chrono::milliseconds first{0};
  size_t piece = 1 << 20;
  std::chrono::milliseconds pause{0};
  bool shutSending = false;  // once the request is sent
};

// Sends `request` on a connection of its own whose receive buffer is small,
// so that what the client has not taken stays with the server, and takes the
// response as `taking` says: its text, as far as it came before the server
// closed the connection or `patience` ran out.
std::string takeAnswer(int port, const std::string& request, Taking taking, std::chrono::seconds patience) {
  const auto deadline = Clock::now() + patience;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 16 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::string text;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    if (taking.shutSending) ::shutdown(fd, SHUT_WR);
    pollfd begun{fd, POLLIN, 0};
    while (::poll(&begun, 1, 100) == 0 && Clock::now() < deadline) {
    }
    std::this_thread::sleep_for(taking.first);
    std::vector<char> buffer(taking.piece);
    for (size_t whole = std::string::npos; text.size() < whole && Clock::now() < deadline;) {
      pollfd in{fd, POLLIN, 0};
      if (::poll(&in, 1, 100) <= 0) continue;
      const ssize_t got = ::recv(fd, buffer.data(), std::min(buffer.size(), whole - text.size()), 0);
      if (got <= 0) break;
      text.append(buffer.data(), static_cast<size_t>(got));
      const size_t headEnd = text.find("\r\n\r\n");
      if (whole == std::string::npos && headEnd != std::string::npos) {
        std::string head = text.substr(0, headEnd);
        std::ranges::transform(head, head.begin(), [](unsigned char c) { return std::tolower(c); });
        const size_t length = head.find("\r\ncontent-length:");
        if (length == std::string::npos) break;
        whole = headEnd + 4 + std::stoul(head.substr(length + 17));
      }
      std::this_thread::sleep_for(taking.pause);
    }
  }
  ::close(fd);
  return text;
}

// Waits until the server has built all it will: quiet for a second (a tenth
// of a processor second at most), at most a minute.
void awaitQuiet(pid_t pid) {
  for (auto [ticks, since, start] = std::tuple{cpuTicks(pid), Clock::now(), Clock::now()};
       Clock::now() - start < std::chrono::seconds(60);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (Clock::now() - since < std::chrono::seconds(1)) continue;
    const long now = cpuTicks(pid);
    if (now - ticks <= 10) break;
    ticks = now;
    since = Clock::now();
  }
}

// The sockets a process holds open.
size_t socketsOf(pid_t pid) {
  size_t sockets = 0;
  std::error_code failed;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
    std::error_code unreadable;
    sockets += std::filesystem::read_symlink(fd.path(), unreadable).string().starts_with("socket:");
  }
  return sockets;
}

// Answers owed count however the client leaves them: a batch's answers held
// until its last is ready, and answers that wait behind one the client has
// not taken, every request of its sent at once. A client that leaves 7 MiB
// untaken on each of 40 connections (280 MiB) keeps at most the 64 MiB
// bound's worth: the rest of its connections are closed.
TEST(HTTPUnsentAnswers, AnswersLeftBehindAnUntakenOneCountToo) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  constexpr int kConnections = 40;
  const size_t before = socketsOf(worker.process().pid());
  ForkedChild other([&worker](ForkedChild& self) {
    HTTPTestClient opener("127.0.0.1", worker.port());
    std::vector<int> sockets;
    for (int i = 0; i < kConnections; ++i) {
      const std::string session = worker.initialize(opener, fmt::format("leaver-{}", i));
      if (session.empty()) return 2;
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int small = 4096;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(worker.port()));
      ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 3;
      const std::string requests = requestText(worker.post(batchOf(std::nullopt, 85), session)) +
                                   requestText(worker.post(batchOf(std::nullopt, 100), session));
      ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
      sockets.push_back(fd);
    }
    self.signal();
    self.waitForSignal();
    for (int fd : sockets) ::close(fd);
    return 0;
  });
  ASSERT_TRUE(other.waitForSignal()) << worker.process().stderrText();
  awaitQuiet(worker.process().pid());
  const size_t kept = socketsOf(worker.process().pid()) - before;
  other.signal();
  EXPECT_EQ(other.join(), 0);
  // About 9 connections' worth fit in 64 MiB.
  EXPECT_LE(kept, size_t{kConnections / 2}) << "of the other client's connections, each owed 7 MiB, still open";
  RecordProperty("kept", std::to_string(kept));
}

TEST(HTTPUnsentAnswers, AnotherClientsHeldBatchesNeverCloseAnHonestClientsConnection) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  constexpr int kHeldBatches = 24;

  // The other client: 24 batches, each in a session and on a connection of
  // its own, held open by a Wait of a minute while their lists' answers
  // (about 4 MiB each) count; and a byte sent on each every 50 ms.
  ForkedChild other([&worker](ForkedChild& self) {
    HTTPTestClient opener("127.0.0.1", worker.port());
    std::vector<std::string> sessions;
    std::vector<std::unique_ptr<HTTPTestClient>> held;
    for (int i = 0; i < kHeldBatches; ++i) {
      sessions.push_back(worker.initialize(opener, fmt::format("holder-{}", i)));
      if (sessions.back().empty()) return 2;
      if (!held.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()))->connected()) return 3;
    }
    self.signal();
    if (!self.waitForSignal()) return 4;
    const std::string batch = batchOf(60, 110);
    for (int i = 0; i < kHeldBatches; ++i) held[i]->send(worker.post(batch, sessions[i]));
    std::atomic<bool> done = false;
    std::thread told([&] {
      self.waitForSignal();
      done = true;
    });
    while (!done) {
      for (auto& client : held) client->sendRaw("\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    told.join();
    return 0;
  });
  ASSERT_TRUE(other.waitForSignal()) << worker.process().stderrText();
  other.signal();
  awaitQuiet(worker.process().pid());

  struct Honest {
    const char* name;
    std::string batch;
    int answers;
    Taking taking;
  };
  const std::vector<Honest> honest = {
      {"waiting for its batch held behind a Wait", batchOf(8, 20), 21, {}},
      {"reading its 4 MiB answer 16 KiB every 0.1 s", batchOf(std::nullopt, 100), 100,
       {.piece = 16 * 1024, .pause = std::chrono::milliseconds(100)}},
      {"taking its 4 MiB answer only after 10 s", batchOf(std::nullopt, 100), 100,
       {.first = std::chrono::seconds(10)}},
  };
  std::vector<std::string> requests;
  HTTPTestClient opener("127.0.0.1", worker.port());
  for (const auto& client : honest) {
    const std::string session = worker.initialize(opener, "honest");
    ASSERT_FALSE(session.empty()) << worker.process().stderrText();
    requests.push_back(requestText(worker.post(client.batch, session)));
  }
  std::vector<std::string> taken(honest.size());
  std::vector<std::thread> takers;
  for (size_t i = 0; i < honest.size(); ++i) {
    takers.emplace_back(
        [&, i] { taken[i] = takeAnswer(worker.port(), requests[i], honest[i].taking, std::chrono::seconds(120)); });
  }
  for (auto& taker : takers) taker.join();
  other.signal();
  EXPECT_EQ(other.join(), 0);

  for (size_t i = 0; i < honest.size(); ++i) {
    SCOPED_TRACE(honest[i].name);
    const std::string& text = taken[i];
    const size_t body = text.find("\r\n\r\n");
    const json answers = body == std::string::npos ? json() : json::parse(text.substr(body + 4), nullptr, false);
    if (!text.starts_with("HTTP/1.1 200") || !answers.is_array()) {
      ADD_FAILURE() << "cut off at " << text.size() << " bytes: " << text.substr(0, 100);
      continue;
    }
    EXPECT_EQ(answers.size(), size_t(honest[i].answers));
    EXPECT_TRUE(std::ranges::all_of(answers, [](const json& answer) { return answer.contains("result"); }));
    RecordProperty(fmt::format("bytes {}", i), std::to_string(text.size()));
  }
}

// A client that shut its sending side no longer counts among the
// connections: its last answer has a moment to go out once made, however
// slowly it takes it, and the connection then closes, its descriptor and
// what the answer holds let go.
TEST(HTTPUnsentAnswers, AClientThatShutItsSideHasAMomentToTakeItsLastAnswer) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient opener("127.0.0.1", worker.port());
  const std::string session = worker.initialize(opener, "shutter");
  ASSERT_FALSE(session.empty()) << worker.process().stderrText();
  // About 4 MiB, more than the kernel holds for it: 25 s at this pace.
  const std::string text =
      takeAnswer(worker.port(), requestText(worker.post(batchOf(std::nullopt, 100), session)),
                 {.piece = 16 * 1024, .pause = std::chrono::milliseconds(100), .shutSending = true},
                 std::chrono::seconds(60));
  ASSERT_TRUE(text.starts_with("HTTP/1.1 200")) << text.substr(0, 200);
  EXPECT_FALSE(json::accept(text.substr(text.find("\r\n\r\n") + 4))) << "all " << text.size() << " bytes taken";
  RecordProperty("bytes", std::to_string(text.size()));
}

}  // namespace
}  // namespace nurlo::testing
