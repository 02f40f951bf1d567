#include "server/http_connection.h"

#include "server/connection_table.h"

#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own count, which GCC ships no header for.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "testing/http_test_client.h"

namespace nurlo {
namespace {

using asio::ip::tcp;
using testing::HTTPTestClient;

// One connection on a loopback port, served by HTTPConnection with the
// responder the test gives.
class ServedConnection {
 public:
  explicit ServedConnection(HTTPResponder responder, std::shared_ptr<ConnectionTable> table = nullptr,
                            HTTPLimits limits = {})
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        responder_(std::move(responder)),
        table_(std::move(table)),
        limits_(limits) {
    accept();
    thread_ = std::thread([this] {
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
          escaped_ = true;
        }
      }
    });
  }
  ~ServedConnection() {
    io_.stop();
    thread_.join();
  }

  int port() const { return acceptor_.local_endpoint().port(); }
  bool somethingEscaped() const { return escaped_; }
  // The server's end of the connection accepted last, else -1.
  int servedSocket() const { return servedSocket_; }
  int accepted() const { return accepted_; }

 private:
  void accept() {
    acceptor_.async_accept([this](asio::error_code error, tcp::socket socket) {
      if (error) return;
      asio::error_code ignored;
      servedSocket_ = socket.release(ignored);
      ++accepted_;
      HTTPConnection::serve(io_, servedSocket_, nullptr, limits_, responder_, table_, "127.0.0.1");
      accept();
    });
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  HTTPResponder responder_;
  const std::shared_ptr<ConnectionTable> table_;
  const HTTPLimits limits_;
  std::thread thread_;
  std::atomic<bool> escaped_ = false;
  std::atomic<int> servedSocket_ = -1;
  std::atomic<int> accepted_ = 0;
};

testing::HTTPTestRequest get(const std::string& target) { return {"GET", target, {{"Host", "127.0.0.1"}}, ""}; }

TEST(HTTPConnection, AResponderThatThrowsGets500AndTheConnectionGoesOn) {
  ServedConnection served([](mcp::HTTPRequest request, std::function<void(mcp::HTTPResponse)> done) {
    if (request.path == "/std") throw std::runtime_error("broken");
    if (request.path == "/int") throw 7;
    if (request.path == "/after") {
      done(mcp::HTTPResponse::data("first"));
      throw std::runtime_error("late");
    }
    done(mcp::HTTPResponse::data("fine"));
  });
  HTTPTestClient client("127.0.0.1", served.port());
  for (const char* target : {"/std", "/int"}) {
    SCOPED_TRACE(target);
    auto failed = client.exchange(get(target));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->header("Content-Type"), "application/json");
    auto body = nlohmann::json::parse(failed->body);
    EXPECT_EQ(body["error"]["code"], -32603);
    EXPECT_TRUE(body["id"].is_null());
  }
  // An answer given before the failure stands, and is the only one.
  auto first = client.exchange(get("/after"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "first");
  auto fine = client.exchange(get("/ok"));
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->body, "fine");
  EXPECT_FALSE(served.somethingEscaped());
}

// The bytes the process's allocations hold.
size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Waits, polling, for `condition` for up to ten seconds; whether it came.
template <typename Condition>
bool eventually(Condition condition) {
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A client that sends a large request right behind one still being
// answered, and then waits: once the connection has read and answered it,
// the room its bytes took while they waited is let go, or each of thousands
// of such connections would keep a quarter of a megabyte.
TEST(HTTPConnection, RequestsThatWaitedBehindAnAnswerLeaveNoRoomHeldOnceRead) {
  std::mutex mutex;
  std::function<void(mcp::HTTPResponse)> held;
  std::atomic<int> bigOnes = 0;
  ServedConnection served([&](mcp::HTTPRequest request, std::function<void(mcp::HTTPResponse)> done) {
    if (request.path == "/held") {
      std::lock_guard lock(mutex);
      held = std::move(done);
      return;
    }
    if (request.body && request.body->size() > 200'000) ++bigOnes;
    done(mcp::HTTPResponse::data("fine"));
  });

  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(served.port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  auto sendAll = [&](const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      sent += static_cast<size_t>(n);
    }
  };
  auto answers = [&] {
    std::string peeked(4096, '\0');
    ssize_t n = ::recv(client, peeked.data(), peeked.size(), MSG_PEEK | MSG_DONTWAIT);
    peeked.resize(n > 0 ? static_cast<size_t>(n) : 0);
    int count = 0;
    for (size_t at = peeked.find("HTTP/1.1 200"); at != std::string::npos; at = peeked.find("HTTP/1.1 200", at + 1)) {
      ++count;
    }
    return count;
  };
  // A first exchange sets up what every connection keeps.
  const std::string small = "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  sendAll(small);
  ASSERT_TRUE(eventually([&] { return answers() == 1; }));
  char discard[4096];
  ASSERT_GT(::recv(client, discard, sizeof discard, 0), 0);
  const std::string body(240'000, 'b');
  const std::string pipelined = "GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nPOST /big HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const size_t before = allocatedBytes();
  sendAll(pipelined);
  // All of it has left the client and been read by the connection while the
  // first request waits for its answer.
  ASSERT_TRUE(eventually([&] {
    int unsent = 0, unread = 0;
    ::ioctl(client, SIOCOUTQ, &unsent);
    ::ioctl(served.servedSocket(), FIONREAD, &unread);
    std::lock_guard lock(mutex);
    return held && unsent == 0 && unread == 0;
  }));
  {
    std::lock_guard lock(mutex);
    std::exchange(held, nullptr)(mcp::HTTPResponse::data("held"));
  }
  ASSERT_TRUE(eventually([&] { return answers() == 2; }));
  EXPECT_EQ(bigOnes, 1);
  // Only what an answer in flight takes, not the room of what waited.
  constexpr size_t kAllowance = 64 * 1024;
  size_t now = allocatedBytes();
  eventually([&] { return (now = allocatedBytes()) <= before + kAllowance; });
  EXPECT_LE(now, before + kAllowance) << now - before << " bytes more than before";
  ::close(client);
  EXPECT_FALSE(served.somethingEscaped());
}

// A client socket connected to the port.
int connectedTo(int port) {
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(client);
    return -1;
  }
  return client;
}

// Whether `condition` comes within ten seconds, asked over and over: for
// what comes in microseconds, thousands of times in a row.
template <typename Condition>
bool soon(Condition condition) {
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
}

// A request whose head (request line, header lines and the blank line) is
// `bytes` long, filled out with headers of short names and sixty-byte values.
std::string requestWithHeadOf(size_t bytes) {
  std::string head = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  size_t need = bytes - 2 - head.size();
  for (int line = 0; need > 200; ++line) {
    const std::string text = "X-Filler-" + std::to_string(line) + ": " + std::string(60, 'v') + "\r\n";
    head += text;
    need -= text.size();
  }
  const std::string last = "X-Filler-End: ";
  return head + last + std::string(need - last.size() - 2, 'v') + "\r\n\r\n";
}

// The status of the answer to a request sent in writes of `piece` bytes,
// each read by the connection before the next is written; 0 for none.
int statusOf(const ServedConnection& served, const std::string& request, size_t piece) {
  const int before = served.accepted();
  const int client = connectedTo(served.port());
  if (client < 0 || !soon([&] { return served.accepted() > before; })) return 0;
  const int socket = served.servedSocket();
  auto answered = [client] {
    pollfd input{client, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0;
  };
  // Bytes sent past a refusal could reset the connection before its answer is read.
  for (size_t at = 0; at < request.size() && !answered(); at += piece) {
    const std::string part = request.substr(at, piece);
    if (::send(client, part.data(), part.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(part.size())) break;
    soon([&] {
      int unread = 0;
      return answered() || (::ioctl(socket, FIONREAD, &unread) == 0 && unread == 0);
    });
  }
  std::string line;
  char byte;
  while (line.find("\r\n") == std::string::npos && soon(answered) && ::recv(client, &byte, 1, 0) == 1) line += byte;
  ::close(client);
  int status = 0;
  return std::sscanf(line.c_str(), "HTTP/1.1 %d", &status) == 1 ? status : 0;
}

// A header section is bounded by its bytes, however they arrive: sent whole
// or one byte per write, the same head gets the same answer, a long one
// within the bound and the two at its very edge alike.
TEST(HTTPConnection, AHeaderSectionsBoundCountsItsBytesHoweverTheyArrive) {
  // A byte a write, each waited for, 64 KiB of head take a loaded machine
  // longer than a new connection is given to send its head: that bound is
  // not the one tried here.
  HTTPLimits limits;
  limits.openingTimeout = limits.readTimeout = std::chrono::minutes(5);
  ServedConnection served(
      [](mcp::HTTPRequest, std::function<void(mcp::HTTPResponse)> done) { done(mcp::HTTPResponse::data("fine")); },
      nullptr, limits);
  const size_t bound = limits.maxHeaderBytes;
  // The longest head served when sent whole.
  size_t served200 = bound - 1024, refused = bound + 1024;
  ASSERT_EQ(statusOf(served, requestWithHeadOf(served200), SIZE_MAX), 200);
  ASSERT_EQ(statusOf(served, requestWithHeadOf(refused), SIZE_MAX), 431);
  while (refused - served200 > 1) {
    const size_t middle = (served200 + refused) / 2;
    (statusOf(served, requestWithHeadOf(middle), SIZE_MAX) == 200 ? served200 : refused) = middle;
  }
  EXPECT_NEAR(static_cast<double>(served200), static_cast<double>(bound), 64);
  struct Case {
    size_t head;
    int status;
  };
  const Case cases[] = {{61'000, 200}, {served200, 200}, {served200 + 1, 431}};
  for (const Case& c : cases) {
    const std::string request = requestWithHeadOf(c.head);
    ASSERT_EQ(request.size(), c.head);
    for (const size_t piece : {request.size(), size_t{1}}) {
      SCOPED_TRACE("a head of " + std::to_string(c.head) + " bytes, sent " + std::to_string(piece) + " bytes per write");
      EXPECT_EQ(statusOf(served, request, piece), c.status);
    }
  }
  EXPECT_FALSE(served.somethingEscaped());
}

// A connection refused for want of room holds a descriptor but no place: it
// is told why in answer to a request sent at once, and closed when none comes
// whole within the speaking grace, not left for the time a request may take,
// or connections that send nothing or a fragment, each refused, would use up
// the descriptors and keep every later one from being taken in.
TEST(HTTPConnection, ARefusedConnectionIsClosedUnlessItsRequestComesAtOnce) {
  using namespace std::chrono_literals;
  ConnectionTable::Bounds bounds{.connections = 1, .perPeer = 1};
  bounds.speakingGrace = 300ms;
  auto table = std::make_shared<ConnectionTable>(bounds, [](size_t) {});
  HTTPLimits limits;
  limits.openingTimeout = 20s;
  std::mutex mutex;
  std::vector<std::function<void(mcp::HTTPResponse)>> held;
  ServedConnection served(
      [&](mcp::HTTPRequest, std::function<void(mcp::HTTPResponse)> done) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(done));
      },
      table, limits);
  auto connect = [&] {
    const int fd = connectedTo(served.port());
    EXPECT_GE(fd, 0);
    return fd;
  };
  // The one place is taken by a call being answered.
  int holder = connect();
  const std::string request = "GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(holder, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return held.size() == 1;
  }));

  struct Case {
    std::string name;
    std::string sent;
    std::string answer;  // what comes before the close
  };
  const Case cases[] = {
      {"sends nothing", "", ""},
      {"sends part of a request", "GET /held HTTP/1.1\r\nHo", ""},
      {"sends its request at once", request, "HTTP/1.1 503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = served.accepted();
    int fd = connect();
    // Sent with the connect, before the connection is taken in.
    if (!c.sent.empty()) {
      ASSERT_EQ(::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent.size()));
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return served.accepted() > before; }));
    std::string got;
    char buffer[4096];
    pollfd readable{fd, POLLIN, 0};
    ssize_t n = 1;
    while (n > 0 && ::poll(&readable, 1, 15'000) == 1) {
      n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(n, 0) << "not closed";
    // Far below the time a request may take to come.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(got.starts_with(c.answer)) << got;
    EXPECT_EQ(got.empty(), c.answer.empty()) << got;
    ::close(fd);
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(held.size(), 1u);
    for (auto& done : held) done(mcp::HTTPResponse::data("fine"));
  }
  ::close(holder);
}

// A server taking in a backlog late reads every fragment in it just before
// the newcomer behind them, so that each has stopped only a moment ago: the
// newcomer whose request came whole is asked again once they have had that
// moment, and the fragment stopped longest makes room, rather than the
// newcomer being told there is none.
TEST(HTTPConnection, ANewcomerRefusedBesideFragmentsJustReadIsTakenInOnceTheyHaveStopped) {
  using namespace std::chrono_literals;
  ConnectionTable::Bounds bounds{.connections = 1, .perPeer = 1};
  bounds.speakingGrace = 300ms;
  auto table = std::make_shared<ConnectionTable>(bounds, [](size_t) {});
  ServedConnection served(
      [](mcp::HTTPRequest, std::function<void(mcp::HTTPResponse)> done) { done(mcp::HTTPResponse::data("fine")); },
      table, HTTPLimits{});
  auto connect = [&] {
    const int fd = connectedTo(served.port());
    EXPECT_GE(fd, 0);
    return fd;
  };
  // The one place: a request begun and stopped, read just now.
  const std::string fragment = "GET /held HTTP/1.1\r\nHo";
  int stopped = connect();
  ASSERT_EQ(::send(stopped, fragment.data(), fragment.size(), MSG_NOSIGNAL), static_cast<ssize_t>(fragment.size()));
  ASSERT_TRUE(eventually([&] { return served.accepted() == 1; }));
  std::this_thread::sleep_for(50ms);  // read, well within its moment

  int newcomer = connect();
  const std::string request = "GET /mine HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(newcomer, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string got;
  char buffer[4096];
  pollfd readable{newcomer, POLLIN, 0};
  while (got.find("\r\n\r\n") == std::string::npos && ::poll(&readable, 1, 5'000) == 1) {
    const ssize_t n = ::recv(newcomer, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
  // The stopped fragment made the room.
  pollfd gone{stopped, POLLIN, 0};
  ASSERT_EQ(::poll(&gone, 1, 5'000), 1);
  EXPECT_EQ(::recv(stopped, buffer, sizeof buffer, 0), 0);
  ::close(stopped);
  ::close(newcomer);
}

// A newcomer refused for want of room waits a moment to be looked for room
// again; one whose client leaves meanwhile has nobody left to serve. Its
// request never runs, and no connection of another client is closed to make
// room for it, though by then one has become idle; a client that only shut
// its sending side is still told why it was refused.
TEST(HTTPConnection, ARefusedNewcomerThatLeavesWhileItWaitsTakesNoPlace) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    bool closes;           // closes its socket; else shuts only its sending side
    std::string answer;    // what it reads before the close
  };
  const Case cases[] = {
      {"closes its socket", true, ""},
      {"shuts its sending side", false, "HTTP/1.1 503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionTable::Bounds bounds{.connections = 1, .perPeer = 1};
    bounds.speakingGrace = 300ms;
    auto table = std::make_shared<ConnectionTable>(bounds, [](size_t) {});
    std::mutex mutex;
    std::vector<std::string> asked;
    std::vector<std::function<void(mcp::HTTPResponse)>> held;
    ServedConnection served(
        [&](mcp::HTTPRequest request, std::function<void(mcp::HTTPResponse)> done) {
          std::lock_guard lock(mutex);
          asked.push_back(request.path);
          held.push_back(std::move(done));
        },
        table, HTTPLimits{});
    auto connect = [&] {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(served.port()));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
      return fd;
    };
    auto sendAll = [](int fd, const std::string& text) {
      return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    };
    // Everything that comes before the close, or before `within` passes.
    auto readUntilClosed = [](int fd, std::chrono::milliseconds within) {
      std::string got;
      char buffer[4096];
      pollfd readable{fd, POLLIN, 0};
      for (ssize_t n = 1; n > 0 && ::poll(&readable, 1, static_cast<int>(within.count())) == 1;) {
        n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        if (n == 0) got += "<closed>";
      }
      return got;
    };
    int holder = connect();
    ASSERT_TRUE(sendAll(holder, "GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return held.size() == 1;
    }));

    int newcomer = connect();
    ASSERT_TRUE(sendAll(newcomer, "GET /newcomer HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return served.accepted() == 2; }));
    std::this_thread::sleep_for(100ms);  // refused, its request read whole: it waits
    if (c.closes) {
      ::close(newcomer);
    } else {
      ::shutdown(newcomer, SHUT_WR);
    }
    // The holder's answer goes out: its connection is idle from then on,
    // before the newcomer is looked for room again.
    {
      std::lock_guard lock(mutex);
      held[0](mcp::HTTPResponse::data("fine"));
    }
    const std::string answered = readUntilClosed(holder, 300ms);
    EXPECT_TRUE(answered.starts_with("HTTP/1.1 200")) << answered;
    if (!c.closes) {
      const std::string told = readUntilClosed(newcomer, 5'000ms);
      EXPECT_TRUE(told.starts_with(c.answer)) << told;
      EXPECT_TRUE(told.ends_with("<closed>")) << told;
      ::close(newcomer);
    }
    // Past the moment the newcomer waited.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(readUntilClosed(holder, 0ms), "") << "the holder's idle connection was closed for it";
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(asked, std::vector<std::string>{"/held"});
    }
    ::close(holder);
  }
}

}  // namespace
}  // namespace nurlo
