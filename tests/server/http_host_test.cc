/*
 * Runs HTTPHost on loopback ports inside the test process and checks, from a client's side of the
 * socket, which answers, closes and sessions result. A test typically builds a HostUnderTest,
 * which starts the host, gets a session id from an initialize request and sends that id along with
 * later posts; expectRefusal compares the JSON-RPC error bodies. Tests about age replace
 * options.clock rather than sleep, and tests that need a call in flight start the Wait tool and
 * poll the session's resource until it shows. Sessions, grants, the audit log and the active
 * config are reached in this same process, so a test that changes shared settings puts them back.
 */
#include "server/http_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "audit/audit_log.h"
#include "config/server_config.h"
#include "server/connection_table.h"
#include "session/session_manager.h"
#include "testing/http_test_client.h"
#include "testing/scoped_home.h"
#include "testing/temp_dir.h"
#include "testing/test_certificate.h"

namespace nurlo {
namespace {

using nlohmann::json;
using testing::HTTPTestClient;
using testing::HTTPTestRequest;
using testing::HTTPTestResponse;

// Must stay one complete object with nothing after it, because tests splice it into arrays to
// build batches. It carries an id, so a successful answer comes back as 200 with a body.
const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";
// The id of 2 is checked in the answer when a session runs its first call, so the two have to
// change together.
const std::string kToolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
// Has no id, which makes it a JSON-RPC notification: the host accepts it with 202 and an empty
// body instead of a result.
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// A host on a free loopback port, served on background threads.
class HostUnderTest {
 public:
  // Takes the settings by value because it overwrites transport and port. The host is started
  // here, so a test can connect as soon as the object exists; if start throws, the destructor does
  // not run, as the object was never completed.
  explicit HostUnderTest(ServerConfig settings = {}, HTTPHost::Options options = {}) {
    settings.transport = TransportKind::http;
    // 8000 is the port a default ServerConfig holds and is read here as "none chosen". A test that
    // asks for 8000 itself therefore gets a free port as well, and has to read the real one from
    // port().
    if (settings.port == 8000) settings.port = testing::freeLocalPort();
    port_ = static_cast<int>(settings.port);
    host_ = std::make_unique<HTTPHost>(settings, std::move(options));
    host_->start();
  }
  // Stops the host before the member is destroyed, so leaving the scope or deleting the object is
  // a full stop. The test that times a stop relies on this by deleting the object on a thread of
  // its own.
  ~HostUnderTest() { host_->stop(); }

  int port() const { return port_; }
  HTTPHost& host() { return *host_; }

  // Only builds the request; the caller sends it. The result is the caller's own copy, so a test
  // can change its target or add headers first. Without a session no MCP-Session-Id header is
  // added at all, which is the case the missing-header refusals need.
  HTTPTestRequest post(const std::string& body, std::optional<std::string> session = std::nullopt) const {
    HTTPTestRequest request{"POST", "/mcp", testing::mcpPostHeaders(port_), body};
    if (session) request.headers.emplace_back("MCP-Session-Id", *session);
    return request;
  }

  // An answer without a session header gives an empty string, which callers assert against. The
  // connection stays usable, so the same client can go on with calls in the new session.
  std::string initialize(HTTPTestClient& client) const {
    auto response = client.exchange(post(kInitialize));
    EXPECT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    return response->header("MCP-Session-Id").value_or("");
  }

 private:
  int port_;
  std::unique_ptr<HTTPHost> host_;
};

// Checks a refusal made for the HTTP request as a whole, which is why the id must be null: an
// answer that carries the request's own id has to be checked by hand. The ASSERT on a missing
// answer leaves only this helper, not the calling test.
void expectRefusal(const std::optional<HTTPTestResponse>& response, int status, const std::string& message) {
  ASSERT_TRUE(response) << "no answer";
  EXPECT_EQ(response->status, status) << response->body;
  EXPECT_EQ(response->header("Content-Type"), "application/json");
  auto body = response->json();
  EXPECT_EQ(body["jsonrpc"], "2.0");
  EXPECT_TRUE(body["id"].is_null());
  EXPECT_EQ(body["error"]["message"], message);
  // The error code follows from the message's start: "Parse error: Invalid JSON: Empty request
  // body" expects -32700, while "Invalid Request: Not Found" expects -32600.
  EXPECT_EQ(body["error"]["code"], message.starts_with("Parse error") ? -32700 : -32600);
}

// Stopping while clients keep connecting: the listening socket is closed
// in turn with the accepts in flight, never beside one on another thread
// (a thread-sanitizer build tells), and every stop returns within a bound
// far above what it takes, even on a loaded machine.
TEST(HTTPHost, StopsWhileClientsKeepConnecting) {
  constexpr auto kStopBound = std::chrono::seconds(10);
  // Counts across all rounds, so a round compares it with the value read after starting its own
  // clients, not with zero.
  std::atomic<int> connected{0};
  for (int round = 0; round < 20; ++round) {
    auto host = std::make_unique<HostUnderTest>();
    std::atomic<bool> done{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
      // The port is copied into the closure because the host object is deleted on another thread
      // while these loops still run. The flag and the counter are taken by reference, which holds
      // because the clients are joined before the round ends.
      clients.emplace_back([&, port = host->port()] {
        while (!done) {
          int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in address{};
          address.sin_family = AF_INET;
          address.sin_port = htons(static_cast<uint16_t>(port));
          address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          // Connects fail once the listening socket is closed, and that is expected here: only
          // successes are counted, and the loop goes on until it is told to stop. Nothing is sent,
          // so the load falls on taking connections in rather than on answering requests.
          if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) ++connected;
          ::close(fd);
        }
      });
    }
    // The clients are at it before the stop begins.
    const int before = connected;
    // Bounds the wait for a first connection, so a host that takes nobody in fails at the check
    // below instead of spinning forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (connected == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_GT(connected, before) << "round " << round << ": no client connected";
    // Shifts the moment of the stop against the accepts: rounds 0 to 4 wait 0 to 4 ms, round 7
    // waits 2 ms, and over 20 rounds each delay is tried four times.
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    // The stop runs on its own thread, so one that never returns fails
    // here, naming its round, rather than hanging the suite.
    auto stopped = std::make_shared<std::promise<void>>();
    auto returned = stopped->get_future();
    // The thread is detached and may outlive the test if the stop hangs, so it shares ownership of
    // the promise and takes the host as a raw pointer of its own. Had the unique_ptr kept the
    // host, its destructor would block the test on the very stop being timed.
    std::thread([stopped, host = host.release()] {
      delete host;
      stopped->set_value();
    }).detach();
    const auto status = returned.wait_for(kStopBound);
    // The clients are ended and joined before the ASSERT below, since a failing ASSERT returns at
    // once and destroying a thread that is still joinable terminates the process.
    done = true;
    for (auto& client : clients) client.join();
    ASSERT_EQ(status, std::future_status::ready) << "round " << round << ": the stop did not return within "
                                                 << kStopBound.count() << " s";
  }
}

// The requests carry no key and a Host that would be refused on the endpoint itself, so a 404
// instead of 401 or 421 shows that the path is compared first. "/mcp/" and "/MCP" show that the
// comparison is exact, down to the trailing slash and letter case.
TEST(HTTPHost, AnswersOtherPathsWith404WithoutAnyCheck) {
  ServerConfig settings;
  settings.authKey = "k";
  HostUnderTest host(settings);
  HTTPTestClient client("127.0.0.1", host.port());
  for (const char* target : {"/mcp/", "/MCP", "/", "/other?mcp"}) {
    for (const char* method : {"GET", "POST", "DELETE"}) {
      auto response = client.exchange({method, target, {{"Host", "elsewhere"}}, ""});
      expectRefusal(response, 404, "Invalid Request: Not Found");
      EXPECT_FALSE(response->header("MCP-Session-Id"));
    }
  }
  // The query is not part of the path: this one reaches the routing, whose
  // first check is the key.
  auto request = host.post(kToolsList);
  request.target = "/mcp?x=1";
  expectRefusal(client.exchange(request), 401,
                "Invalid Request: Missing Authorization header. This server requires Authorization: Bearer <key>.");
}

// Two answers are told apart: 400 when no session id was sent, so the client has to initialize,
// and 404 when an id was sent that the host does not know. Neither may leave a session behind,
// which the count at the end checks.
TEST(HTTPHost, RefusesRequestsWithoutSessionUnlessTheyInitialize) {
  HostUnderTest host;
  HTTPTestClient client("127.0.0.1", host.port());
  const std::string missing =
      "Invalid Request: Missing MCP-Session-Id header. Send an initialize request first.";
  expectRefusal(client.exchange(host.post(kInitialized)), 400, missing);
  expectRefusal(client.exchange(host.post(kToolsList)), 400, missing);
  expectRefusal(client.exchange({"GET", "/mcp", {{"Host", "127.0.0.1:" + std::to_string(host.port())}}, ""}), 400,
                missing);
  // An array holding a non-object is no initialize request.
  expectRefusal(client.exchange(host.post("[" + kInitialize + ", 3]")), 400, missing);
  expectRefusal(client.exchange(host.post(kToolsList, "no-such-session")), 404,
                "Invalid Request: Session not found or expired.");
  EXPECT_EQ(host.host().sessionCount(), 0u);
}

TEST(HTTPHost, RunsASessionFromInitializeToDelete) {
  HostUnderTest host;
  HTTPTestClient client("127.0.0.1", host.port());
  std::string id = host.initialize(client);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(host.host().sessionCount(), 1u);

  auto accepted = client.exchange(host.post(kInitialized, id));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 202);
  // On a connection that stays open the client needs the explicit zero to know that the answer
  // ends with its head; the next call is sent on the same connection.
  EXPECT_EQ(accepted->header("Content-Length"), "0");
  EXPECT_TRUE(accepted->body.empty());

  auto tools = client.exchange(host.post(kToolsList, id));
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->status, 200);
  EXPECT_EQ(tools->header("MCP-Session-Id"), id);
  auto listed = tools->json();
  EXPECT_EQ(listed["id"], 2);
  EXPECT_TRUE(listed["result"]["tools"].is_array());

  // The same id in another letter case is another id.
  std::string lowered = id;
  // The cast to unsigned char matters because std::tolower is undefined for negative values, which
  // a plain char may hold.
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Guards the check below: an id without a single upper-case letter would be unchanged by the
  // loop, and the call would then reach the real session.
  ASSERT_NE(lowered, id);
  expectRefusal(client.exchange(host.post(kToolsList, lowered)), 404, "Invalid Request: Session not found or expired.");

  // After the DELETE the id is answered exactly like one that never existed, and the session count
  // drops before the answer has been read, so no later sweep is needed to remove it.
  HTTPTestRequest remove{"DELETE", "/mcp", {{"Host", "127.0.0.1:" + std::to_string(host.port())}, {"MCP-Session-Id", id}}, ""};
  auto removed = client.exchange(remove);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200);
  EXPECT_EQ(host.host().sessionCount(), 0u);
  expectRefusal(client.exchange(host.post(kToolsList, id)), 404, "Invalid Request: Session not found or expired.");
}

// Two connections are needed because the event stream occupies the first one until it ends. The
// DELETE for the first session arrives on the second connection, which shows that a session is
// bound to its id and not to the connection that created it.
TEST(HTTPHost, SessionsAreSeparateAndAGetStreamEndsWithItsSession) {
  HostUnderTest host;
  HTTPTestClient first("127.0.0.1", host.port());
  HTTPTestClient second("127.0.0.1", host.port());
  std::string one = host.initialize(first);
  std::string two = host.initialize(second);
  EXPECT_NE(one, two);
  EXPECT_EQ(host.host().sessionCount(), 2u);

  const std::string hostHeader = "127.0.0.1:" + std::to_string(host.port());
  first.send({"GET", "/mcp", {{"Host", hostHeader}, {"Accept", "text/event-stream"}, {"MCP-Session-Id", one}}, ""});
  // Reads only the head, as the body of an event stream goes on until the stream ends. The later
  // readBody returns true only because deleting the session ends it.
  auto stream = first.readHead();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->status, 200);
  EXPECT_EQ(stream->header("Content-Type"), "text/event-stream");

  auto removed = second.exchange({"DELETE", "/mcp", {{"Host", hostHeader}, {"MCP-Session-Id", one}}, ""});
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200);
  EXPECT_TRUE(first.readBody(*stream));  // the stream has ended
  EXPECT_EQ(host.host().sessionCount(), 1u);
}

// Each row breaks exactly the checks from its position on, so the answer
// shows which check runs first.
TEST(HTTPHost, AppliesTheChecksInOrder) {
  ServerConfig settings;
  settings.authKey = "k3y";
  HostUnderTest host(settings);
  HTTPTestClient client("127.0.0.1", host.port());
  const std::string port = std::to_string(host.port());

  // The session is made with the right key beforehand and its id is sent with each row, so no row
  // can be refused for want of a session and the refusal comes from the check under test.
  auto initialize = host.post(kInitialize);
  initialize.headers.emplace_back("Authorization", "Bearer k3y");
  auto session = client.exchange(initialize);
  ASSERT_TRUE(session);
  std::string id = session->header("MCP-Session-Id").value_or("");
  ASSERT_FALSE(id.empty());

  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string method = "POST";
    int status;
    std::string message;
  };
  // Part of the expected message, so it has to match the host's list in content, order and
  // separators; a newly supported version has to be added here too.
  const std::string supported = "2024-11-05, 2025-03-26, 2025-06-18, 2025-11-25";
  // The headers a row gets right are cases too. "localhost" without a port is refused with 421
  // while "localhost:" with the port and "[::1]:" with the port pass; an Accept list may hold
  // blanks and ";q=1"; a Content-Type may carry a charset. The PUT row has a Host and an Accept
  // that would fail, yet gets 405, so the method is checked before those two. Its key is right, so
  // the row says nothing about the order of key and method.
  const std::vector<Case> cases = {
      {"bearer", {{"Host", "localhost"}, {"Origin", "http://evil"}, {"Accept", "x"}, {"Content-Type", "x"}}, "POST", 401,
       "Invalid Request: Missing Authorization header. This server requires Authorization: Bearer <key>."},
      {"host", {{"Authorization", "Bearer k3y"}, {"Host", "localhost"}, {"Origin", "http://evil"}, {"Accept", "x"}}, "POST", 421,
       "Invalid Request: Misdirected Request: Host header not allowed"},
      {"origin", {{"Authorization", "Bearer k3y"}, {"Host", "localhost:" + port}, {"Origin", "http://evil"}, {"Accept", "x"}}, "POST", 403,
       "Invalid Request: Forbidden: Origin not allowed"},
      {"accept", {{"Authorization", "Bearer k3y"}, {"Host", "[::1]:" + port}, {"Origin", "http://localhost:" + port}, {"Accept", "application/json"}, {"Content-Type", "text/plain"}}, "POST", 406,
       "Invalid Request: Not Acceptable: Client must accept both application/json and text/event-stream"},
      {"accept-get", {{"Authorization", "Bearer k3y"}, {"Host", "127.0.0.1:" + port}, {"Accept", "application/json"}}, "GET", 406,
       "Invalid Request: Not Acceptable: Client must accept text/event-stream"},
      {"content type", {{"Authorization", "Bearer k3y"}, {"Host", "127.0.0.1:" + port}, {"Accept", "application/json , text/event-stream;q=1"}, {"Content-Type", "text/json"}, {"MCP-Protocol-Version", "1999-01-01"}}, "POST", 415,
       "Invalid Request: Unsupported Media Type: Content-Type must be application/json"},
      {"protocol version", {{"Authorization", "Bearer k3y"}, {"Host", "127.0.0.1:" + port}, {"Accept", "application/json, text/event-stream"}, {"Content-Type", "application/json; charset=utf-8"}, {"MCP-Protocol-Version", "1999-01-01"}}, "POST", 400,
       "Invalid Request: Bad Request: Unsupported protocol version: 1999-01-01. Supported: " + supported},
      {"method", {{"Authorization", "Bearer k3y"}, {"Host", "localhost"}, {"Accept", "x"}}, "PUT", 405,
       "Invalid Request: Method Not Allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPTestRequest request{c.method, "/mcp", c.headers, kToolsList};
    request.headers.emplace_back("MCP-Session-Id", id);
    auto response = client.exchange(request);
    expectRefusal(response, c.status, c.message);
    // A request without the key gets no session id back even though it named a live session; once
    // past the key, refusals repeat the id.
    if (c.status == 401) {
      EXPECT_FALSE(response->header("MCP-Session-Id"));
    } else {
      EXPECT_EQ(response->header("MCP-Session-Id"), id);
    }
    // HTTP requires a 405 answer to list the permitted methods in Allow.
    if (c.status == 405) {
      EXPECT_EQ(response->header("Allow"), "GET, POST, DELETE");
    }
  }
}

// An initialize request is the one kind that may come without a session, so the key has to be
// checked before a session is stored; otherwise clients without the key could fill the table.
TEST(HTTPHost, RefusedInitializeLeavesNoSession) {
  ServerConfig settings;
  settings.authKey = "k3y";
  HostUnderTest host(settings);
  HTTPTestClient client("127.0.0.1", host.port());
  auto response = client.exchange(host.post(kInitialize));
  expectRefusal(response, 401,
                "Invalid Request: Missing Authorization header. This server requires Authorization: Bearer <key>.");
  EXPECT_FALSE(response->header("MCP-Session-Id"));
  EXPECT_EQ(host.host().sessionCount(), 0u);
}

// Both items are objects, so this batch counts as an initialize request and is not told that its
// session header is missing, unlike the array ending in 3 above. It is refused afterwards, and
// that must not leave a session. The closing initialize shows that the host still takes a proper
// one.
TEST(HTTPHost, ABatchHoldingAnInitializeIsRefusedWithoutASession) {
  HostUnderTest host;
  HTTPTestClient client("127.0.0.1", host.port());
  std::string ping = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
  auto response = client.exchange(host.post("[" + kInitialize + "," + ping + "]"));
  expectRefusal(response, 400, "Invalid Request: Bad Request: Only one initialization request is allowed");
  EXPECT_FALSE(response->header("MCP-Session-Id"));
  EXPECT_EQ(host.host().sessionCount(), 0u);
  EXPECT_FALSE(host.initialize(client).empty());
}

TEST(HTTPHost, TreatsAnEmptyKeyAsNoKey) {
  ServerConfig settings;
  settings.authKey = "";
  HostUnderTest host(settings);
  HTTPTestClient client("127.0.0.1", host.port());
  EXPECT_FALSE(host.initialize(client).empty());
  EXPECT_EQ(listeningLine(settings, false).ends_with("(no auth key)"), true);
}

TEST(HTTPHost, ChecksTheTransportsOwnRules) {
  HostUnderTest host;
  HTTPTestClient client("127.0.0.1", host.port());
  std::string id = host.initialize(client);
  expectRefusal(client.exchange(host.post("", id)), 400, "Parse error: Invalid JSON: Empty request body");
  // Text that is no JSON, neither an object nor an array of objects, or an
  // object that is no JSON-RPC message, is refused whole.
  for (const char* body : {"{", "[]", "3", R"("ping")", R"([{"jsonrpc":"2.0","id":3},1])", "{\"nope\":1}",
                           R"({"jsonrpc":1,"id":3,"method":"ping"})", R"({"jsonrpc":"2.0","id":3,"method":3})",
                           R"({"jsonrpc":"2.0","id":3,"method":"ping","params":true})"}) {
    SCOPED_TRACE(body);
    // In the array holding a valid ping and the number 1, the ping gets no answer of its own: one
    // bad item refuses the batch as a whole, under a null id.
    expectRefusal(client.exchange(host.post(body, id)), 400, "Parse error: Invalid JSON: Invalid JSON-RPC message");
  }
  // A message whose only fault is an id no answer may carry is refused by
  // the server, on its own, under null.
  auto unanswerable = client.exchange(host.post(R"({"jsonrpc":"2.0","id":[3],"method":"ping"})", id));
  ASSERT_TRUE(unanswerable);
  EXPECT_EQ(unanswerable->status, 200);
  EXPECT_EQ(unanswerable->json()["id"], nullptr);
  EXPECT_EQ(unanswerable->json()["error"]["code"], -32600);
  // One hundred thousand levels against a limit of 256. A parser that recursed once per level
  // could run out of stack on this, so the depth has to be found without parsing the message that
  // way.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Refused unread, yet under the id that stands at its head.
  auto tooDeep = client.exchange(host.post(R"({"jsonrpc":"2.0","id":4,"method":"ping","params":{"a":)" + deep + "}}", id));
  ASSERT_TRUE(tooDeep);
  // expectRefusal cannot be used here, because it demands a null id and this answer carries id 4.
  // That works because the id stands before the nested params in the text.
  EXPECT_EQ(tooDeep->status, 400);
  EXPECT_EQ(tooDeep->json()["id"], 4);
  EXPECT_EQ(tooDeep->json()["error"]["message"], "Invalid Request: the message nests more than 256 levels deep");

  // A header value echoed into the answer is cut short, and bytes that are
  // not UTF-8 are replaced rather than breaking the JSON.
  auto request = host.post(R"({"jsonrpc":"2.0","id":5,"method":"ping"})", id);
  // The first two bytes can never occur in UTF-8 and each becomes one U+FFFD, so the message shows
  // two of them before the v's. Of the 5000 v's only a few may remain: the whole message, fixed
  // words included, must stay under 200 bytes.
  request.headers.emplace_back("MCP-Protocol-Version", "\xff\xfe" + std::string(5000, 'v'));
  auto refused = client.exchange(request);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  std::string message = refused->json()["error"]["message"];
  EXPECT_TRUE(message.starts_with("Invalid Request: Bad Request: Unsupported protocol version: \uFFFD\uFFFDvvv"))
      << message;
  EXPECT_LT(message.size(), 200u);

  // None of the refusals above may have cost the client its session: a plain ping in it is still
  // answered.
  auto answered = client.exchange(host.post(R"({"jsonrpc":"2.0","id":6,"method":"ping"})", id));
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->json()["id"], 6);
}

// Each block opens its own connection, since a request refused for its size ends with the
// connection closed, as the first block checks. The limits are set small, 1024 bytes of body and
// 2048 of headers, so that short requests can cross them.
TEST(HTTPHost, BoundsBodiesAndHeaders) {
  HTTPHost::Options options;
  options.limits.maxBodyBytes = 1024;
  options.limits.maxHeaderBytes = 2048;
  HostUnderTest host({}, options);

  {
    HTTPTestClient client("127.0.0.1", host.port());
    // Refused from the declared length, before the body is sent.
    client.send({"POST", "/mcp", {{"Host", "127.0.0.1"}, {"Content-Length", "5000"}}, ""});
    // The 5000 bytes are announced but never sent, so a host that waited for the body before
    // judging it would give no answer here.
    expectRefusal(client.readResponse(), 413, "Invalid Request: Payload Too Large: request body exceeds 1024 bytes");
    EXPECT_TRUE(client.waitForClose());
  }
  {
    HTTPTestClient client("127.0.0.1", host.port());
    std::string chunk(600, 'x');
    client.sendRaw("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    // A chunk's size is written in hexadecimal, so 600 goes out as 258. One chunk fits within 1024
    // bytes and two make 1200, so the bound has to count across chunks. The closing zero-length
    // chunk is never sent: the refusal must come while the body is still open.
    for (int i = 0; i < 2; ++i) client.sendRaw(fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk));
    expectRefusal(client.readResponse(), 413, "Invalid Request: Payload Too Large: request body exceeds 1024 bytes");
  }
  {
    HTTPTestClient client("127.0.0.1", host.port());
    // The filler alone is longer than the 2048 bytes allowed for headers, while the two-byte body
    // is far within its own bound, so only the header bound can refuse this.
    client.send({"POST", "/mcp", {{"Host", "127.0.0.1"}, {"X-Filler", std::string(3000, 'y')}}, "{}"});
    expectRefusal(client.readResponse(), 431,
                  "Invalid Request: Request Header Fields Too Large: header section exceeds 2048 bytes");
  }
}

// The session's own tool calls, as its resource shows them.
std::string sessionResource(HostUnderTest& host, HTTPTestClient& client, const std::string& session) {
  auto response = client.exchange(host.post(
      R"({"jsonrpc":"2.0","id":8,"method":"resources/read","params":{"uri":"nurlo://session"}})", session));
  // A failed read gives empty text, which a search takes as "no such call shown": a loop waiting
  // for a call to appear tries again, and one waiting for it to disappear ends.
  if (!response || response->status != 200) return "";
  return response->json()["result"]["contents"][0]["text"];
}

// A full table makes room for a new client by ending a session not at work,
// however lately it made a call; a session at work (a call in flight, an
// event stream open, grants of its own) is never ended, and the newcomer is
// refused instead.
TEST(HTTPHost, AFullTableEndsOnlyASessionNotInUse) {
  testing::ScopedHome home;
  // Two seconds leave time to see the call in the session's resource and to send the newcomer's
  // request while the call is still running.
  const std::string wait2 =
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"Wait","arguments":{"seconds":2}}})";
  // Holds references into one round of the loop below, so a step can move that round's clock or
  // add connections. What it adds to held outlives the step, which keeps a call or a stream open
  // when the newcomer arrives.
  struct Setup {
    HostUnderTest& host;
    HTTPTestClient& client;
    std::vector<std::unique_ptr<HTTPTestClient>>& held;  // connections kept open by the session
    std::atomic<int64_t>& minutes;                        // the host's clock runs this far ahead
  };
  struct Case {
    std::string name;
    std::function<void(Setup&, const std::string& session)> use;
    bool inUse;
  };
  // Serves twice: as the call that some cases make beforehand, and afterwards as proof that a
  // session at work still answers once the newcomer has been refused.
  auto ping = [](Setup& setup, const std::string& session) {
    auto answered = setup.client.exchange(setup.host.post(R"({"jsonrpc":"2.0","id":3,"method":"ping"})", session));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
  };
  const Case cases[] = {
      {"never called", [](Setup&, const std::string&) {}, false},
      {"only notified", [](Setup& setup, const std::string& session) {
         EXPECT_EQ(setup.client.exchange(setup.host.post(kInitialized, session))->status, 202);
       }, false},
      {"called six minutes ago", [&](Setup& setup, const std::string& session) {
         // Together with the next case this shows that age decides nothing here: a session that
         // called six minutes ago and one that called just now are both ended for the newcomer.
         ping(setup, session);
         setup.minutes += 6;
       }, false},
      {"called a moment ago", [&](Setup& setup, const std::string& session) { ping(setup, session); }, false},
      {"a call in flight", [&](Setup& setup, const std::string& session) {
         // The waiting call needs a connection of its own, as setup.client is used meanwhile to
         // poll the session's resource.
         auto& waiter = setup.held.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", setup.host.port()));
         waiter->send(setup.host.post(wait2, session));
         // Sending returns before the host has begun the call, so an initialize sent straight away
         // could find the session still idle and end it. The poll closes that gap, looking every
         // 10 ms and giving up after 500 tries.
         for (int i = 0; i < 500 && sessionResource(setup.host, setup.client, session).find("tool=Wait") ==
                                        std::string::npos; ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
         EXPECT_NE(sessionResource(setup.host, setup.client, session).find("tool=Wait"), std::string::npos);
         // The clock moves on so that the session cannot be spared for a recent call: only the
         // call still in flight protects it. The stream and grant cases do the same.
         setup.minutes += 6;
       }, true},
      {"an event stream open", [](Setup& setup, const std::string& session) {
         auto& stream = setup.held.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", setup.host.port()));
         stream->send({"GET", "/mcp",
                       {{"Host", "127.0.0.1:" + std::to_string(setup.host.port())},
                        {"Accept", "text/event-stream"},
                        {"MCP-Session-Id", session}},
                       ""});
         // The head arriving means that the host has opened the stream, so the newcomer cannot
         // overtake it.
         auto head = stream->readHead();
         ASSERT_TRUE(head);
         EXPECT_EQ(head->status, 200);
         setup.minutes += 6;
       }, true},
      {"a grant of its own", [](Setup& setup, const std::string& session) {
         std::string text = sessionResource(setup.host, setup.client, session);
         // Cuts the session's identifier out of the resource's first line by skipping three
         // characters and stopping at the line break: with the break at position 11, it takes 11 -
         // 3 = 8 characters. The grant can be added directly because the host runs in this process
         // and uses the same shared manager.
         SessionManager::shared().addGrant("session-grant", text.substr(3, text.find('\n') - 3));
         setup.minutes += 6;
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared with the clock closure that the host keeps, so the counter lives as long as either
    // needs it. A new one per case starts each case at no offset.
    auto minutes = std::make_shared<std::atomic<int64_t>>(0);
    HTTPHost::Options options;
    // With room for one, the first initialize fills the table and the second forces the choice
    // under test.
    options.maxSessions = 1;
    options.clock = [minutes] { return std::chrono::steady_clock::now() + std::chrono::minutes(minutes->load()); };
    // Declared outside the inner block so that these connections are still open when the host is
    // stopped at the block's end.
    std::vector<std::unique_ptr<HTTPTestClient>> held;
    {
      HostUnderTest host({}, options);
      HTTPTestClient client("127.0.0.1", host.port());
      Setup setup{host, client, held, *minutes};
      std::string session = host.initialize(client);
      ASSERT_FALSE(session.empty());
      c.use(setup, session);

      auto newcomer = client.exchange(host.post(kInitialize));
      ASSERT_TRUE(newcomer);
      if (c.inUse) {
        expectRefusal(newcomer, 503,
                      "Invalid Request: Service Unavailable: all 1 sessions this server holds are at work (a call in "
                      "flight, an event stream open, or grants given). Try again later.");
        EXPECT_EQ(newcomer->header("Retry-After"), "5");
        ping(setup, session);
      } else {
        EXPECT_EQ(newcomer->status, 200);
        expectRefusal(client.exchange(host.post(kToolsList, session)), 404,
                      "Invalid Request: Session not found or expired.");
      }
      // One session remains either way: the old one when the newcomer is refused, or the new one
      // in its place.
      EXPECT_EQ(host.host().sessionCount(), 1u);
      // A call ends before the host does: an answer must not outlive its event loop.
      if (c.name == "a call in flight") {
        EXPECT_TRUE(held.back()->readResponse());
      }
    }
  }
}

// Of the sessions not in use, one that never made a call goes first, however
// much newer than one that made its last call long ago.
TEST(HTTPHost, AFullTableEndsASessionThatNeverCalledFirst) {
  auto minutes = std::make_shared<std::atomic<int64_t>>(0);
  HTTPHost::Options options;
  options.maxSessions = 2;
  options.clock = [minutes] { return std::chrono::steady_clock::now() + std::chrono::minutes(minutes->load()); };
  HostUnderTest host({}, options);
  HTTPTestClient client("127.0.0.1", host.port());
  std::string caller = host.initialize(client);
  EXPECT_EQ(client.exchange(host.post(kToolsList, caller))->status, 200);
  *minutes += 30;
  // Created 30 minutes after the caller's last call by the host's clock, so if the oldest activity
  // went first the caller would be ended. The third initialize finds both places taken and has to
  // end one: this session, which never called, goes and the caller stays.
  std::string silent = host.initialize(client);
  ASSERT_FALSE(host.initialize(client).empty());
  expectRefusal(client.exchange(host.post(kToolsList, silent)), 404, "Invalid Request: Session not found or expired.");
  EXPECT_EQ(client.exchange(host.post(kToolsList, caller))->status, 200);
}

// The port is needed only for the Host header, which is refused when it lacks the port the host
// listens on.
HTTPTestRequest streamRequest(int port, const std::string& session) {
  return {"GET", "/mcp",
          {{"Host", "127.0.0.1:" + std::to_string(port)}, {"Accept", "text/event-stream"}, {"MCP-Session-Id", session}},
          ""};
}

// A connection that finds no room, every other one being answered and none
// of a client holding more than one, is told so over HTTP, TLS too, and closed.
TEST(HTTPHost, AConnectionWithoutRoomIsAnswered503AndClosed) {
  testing::TempDir folder;
  auto pair = testing::writeSelfSignedCertificate(folder.path());
  ServerConfig secure;
  secure.certFile = pair.certFile;
  secure.keyFile = pair.keyFile;
  // Runs the whole test twice, first with default settings over plain HTTP and then with the
  // certificate; whether certFile is set decides which way the client speaks.
  for (const ServerConfig& settings : {ServerConfig{}, secure}) {
    SCOPED_TRACE(settings.certFile ? "TLS" : "plain");
    std::optional<HTTPTestClient::TLS> tls;
    if (settings.certFile) tls.emplace();
    HTTPHost::Options options;
    // With one place in all, a single busy connection is enough to leave the next one without
    // room.
    options.connectionBounds = ConnectionTable::Bounds{.connections = 1, .perPeer = 1, .waitingPerPeer = 1};
    HostUnderTest host(settings, options);
    std::vector<std::unique_ptr<HTTPTestClient>> streams;
    for (int i = 0; i < 1; ++i) {
      auto& stream = streams.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", host.port(), tls));
      std::string session = host.initialize(*stream);
      ASSERT_FALSE(session.empty());
      // The open stream is what keeps this connection from being closed: it is being answered,
      // whereas an idle connection would make room for the probe.
      stream->send(streamRequest(host.port(), session));
      auto head = stream->readHead();
      ASSERT_TRUE(head);
      ASSERT_EQ(head->status, 200);
    }
    HTTPTestClient probe("127.0.0.1", host.port(), tls);
    probe.send(host.post(kInitialize));
    // Over TLS the refusal can be read only if the host completes the handshake first, so having
    // no room must not simply drop the socket.
    auto refused = probe.readResponse();
    expectRefusal(refused, 503,
                  "Invalid Request: Service Unavailable: this server holds as many connections as it may, and every "
                  "one it could close to make room for this one is being answered or is sending its request. Try again in "
                  "a moment.");
    // expectRefusal cannot end this test when no answer came, so the answer is tested again before
    // it is used.
    if (refused) {
      EXPECT_EQ(refused->statusLine, "HTTP/1.1 503 Service Unavailable");
      EXPECT_EQ(refused->header("Retry-After"), "1");
      EXPECT_TRUE(probe.waitForClose());
    }
  }
}

// A connection whose client has gone while its call waits stops counting at
// once, and its waiting call is cancelled, long before the Wait would have
// ended: the next client takes its place.
TEST(HTTPHost, AClientThatLeavesWhileItsCallWaitsMakesRoomAtOnce) {
  testing::ScopedHome home;
  // Six seconds against the four allowed below: a place freed only by the Wait running out would
  // come too late, so passing shows that the call was cut short.
  const std::string wait6 =
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"Wait","arguments":{"seconds":6}}})";
  const std::string ping = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
  HTTPHost::Options options;
  // Two places, one for the waiting call and one for the event stream. Both count as waiting, so
  // that bound is 2 as well and refuses neither.
  options.connectionBounds = ConnectionTable::Bounds{.connections = 2, .perPeer = 2, .waitingPerPeer = 2};
  HostUnderTest host({}, options);
  HTTPTestClient client("127.0.0.1", host.port());
  const std::string session = host.initialize(client);
  ASSERT_FALSE(session.empty());
  auto waiter = std::make_unique<HTTPTestClient>("127.0.0.1", host.port());
  waiter->send(host.post(wait6, session));
  for (int i = 0; i < 500 && sessionResource(host, client, session).find("tool=Wait") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(sessionResource(host, client, session).find("tool=Wait"), std::string::npos);
  // The other place is taken by an event stream: no connection is left to close.
  client.send(streamRequest(host.port(), session));
  auto stream = client.readHead();
  ASSERT_TRUE(stream);
  ASSERT_EQ(stream->status, 200);

  // Destroying the client closes its socket while the answer is still owed, which the host has to
  // notice without having anything to send.
  waiter.reset();
  const auto left = std::chrono::steady_clock::now();
  std::optional<HTTPTestResponse> answered;
  std::unique_ptr<HTTPTestClient> newcomer;
  // The host learns of the closed socket in its own time, so early tries may be refused. Each try
  // uses a new connection, and the last is kept outside the loop because the checks below read the
  // session through it.
  while (!(answered && answered->status == 200) && std::chrono::steady_clock::now() - left < std::chrono::seconds(10)) {
    newcomer = std::make_unique<HTTPTestClient>("127.0.0.1", host.port());
    newcomer->send(host.post(ping, session));
    answered = newcomer->readResponse();
    if (!answered || answered->status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200) << answered->body;
  EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::seconds(4))
      << "the place was taken only once the Wait that left had run its time";
  // The call is cancelled, its answer dropped, before the host ends: an
  // answer must not outlive its event loop.
  for (int i = 0; i < 1000 && sessionResource(host, *newcomer, session).find("tool=Wait") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(sessionResource(host, *newcomer, session).find("tool=Wait"), std::string::npos)
      << "the Wait of a client that has gone still runs";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// A call still running when its host is stopped and destroyed ends
// afterwards, its answer with nowhere to go: nothing of the connection it
// came on may outlive the event loop that served it (an address-sanitizer
// build tells), whether its client is still there or has gone.
TEST(HTTPHost, ACallThatEndsAfterItsHostIsGoneTouchesNothingOfIt) {
  testing::ScopedHome home;
  const std::string wait1 =
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"Wait","arguments":{"seconds":1}}})";
  // Held by pointer so that the host can be stopped and destroyed in the middle of the test, while
  // its calls still run.
  auto host = std::make_unique<HostUnderTest>();
  HTTPTestClient client("127.0.0.1", host->port());
  const std::string session = host->initialize(client);
  ASSERT_FALSE(session.empty());
  HTTPTestClient staying("127.0.0.1", host->port());
  staying.send(host->post(wait1, session));
  auto leaving = std::make_unique<HTTPTestClient>("127.0.0.1", host->port());
  leaving->send(host->post(wait1, session));
  auto waiting = [&] {
    std::string text = sessionResource(*host, client, session);
    return text.find("tool=Wait") != std::string::npos;
  };
  for (int i = 0; i < 500 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(waiting());
  const auto stopped = std::chrono::steady_clock::now();
  // The order sets up both cases: one client has left before the host goes, and the other is still
  // connected when it does.
  leaving.reset();
  host.reset();

  // Both Waits end and are recorded as they give their answers up.
  auto recordedWaits = [] {
    // Records reach the disk after the call has ended, so reading without this wait could miss one
    // already made. The log belongs to the process and not to the host, which is why it can still
    // be asked here. The check for exactly two needs a log without Waits from other tests.
    AuditLog::shared().waitUntilWritten();
    auto records = AuditLog::shared().recentFromDisk(50);
    return std::ranges::count(records, std::string("Wait"), &AuditRecord::tool);
  };
  while (recordedWaits() < 2 && std::chrono::steady_clock::now() - stopped < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(recordedWaits(), 2);
  // What their calls held goes just after the record.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// An event stream holds its connection as a call that waits does: past the
// peer's bound for those it is refused, and the connection serves on.
TEST(HTTPHost, EventStreamsPastTheirPeersBoundAreRefused) {
  HTTPHost::Options options;
  // Eight connections are allowed, so the refusal can come only from the bound of one waiting call
  // or stream per peer.
  options.connectionBounds = ConnectionTable::Bounds{.connections = 8, .perPeer = 8, .waitingPerPeer = 1};
  HostUnderTest host({}, options);
  HTTPTestClient client("127.0.0.1", host.port());
  // Two sessions are used so that the second stream cannot be refused for its session already
  // having one: only the address is shared.
  const std::string first = host.initialize(client);
  const std::string second = host.initialize(client);
  auto openStream = [&](HTTPTestClient& connection, const std::string& session) {
    connection.send(streamRequest(host.port(), session));
    return connection.readHead();
  };
  auto streaming = std::make_unique<HTTPTestClient>("127.0.0.1", host.port());
  auto head = openStream(*streaming, first);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);

  HTTPTestClient refused("127.0.0.1", host.port());
  auto answer = openStream(refused, second);
  ASSERT_TRUE(answer);
  // openStream reads just the head, which is all an open stream has to give. A refusal has a
  // complete body, and it must be read here both for the checks and before the connection can
  // carry the ping.
  ASSERT_TRUE(refused.readBody(*answer));
  EXPECT_EQ(answer->status, 503) << answer->body;
  EXPECT_EQ(answer->header("Retry-After"), "1");
  EXPECT_TRUE(answer->errorMessage().starts_with("Invalid Request: Service Unavailable: The server is busy: the "
                                                 "clients at this address (the processes on this machine) have 1 "
                                                 "call or event stream waiting already"))
      << answer->body;
  // Sent on the connection that was just refused a stream: unlike a connection without room, this
  // one is not closed, and calls that do not wait are still served.
  auto pinged = refused.exchange(host.post(R"({"jsonrpc":"2.0","id":3,"method":"ping"})", second));
  ASSERT_TRUE(pinged);
  EXPECT_EQ(pinged->status, 200);

  // Its client gone, the first stream's place is free again.
  streaming.reset();
  std::optional<HTTPTestResponse> reopened;
  // The host notices the closed stream in its own time, so opening is retried up to 100 times, 20
  // ms apart. Each try's client is destroyed at the end of its turn and gives back the place it
  // may have taken.
  for (int i = 0; i < 100 && !(reopened && reopened->status == 200); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HTTPTestClient again("127.0.0.1", host.port());
    reopened = openStream(again, second);
  }
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->status, 200);
}

TEST(HTTPHost, AnswersUnparsableRequestsWith400AndCloses) {
  HostUnderTest host;
  HTTPTestClient client("127.0.0.1", host.port());
  client.sendRaw("THIS IS NOT HTTP\r\n\r\n");
  auto response = client.readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
  // After bytes that form no request there is no telling where the next one would begin, so the
  // connection cannot be kept.
  EXPECT_TRUE(client.waitForClose());
}

TEST(HTTPHost, ClosesAConnectionThatDoesNotFinishItsRequest) {
  HTTPHost::Options options;
  options.limits.readTimeout = std::chrono::milliseconds(200);
  HostUnderTest host({}, options);
  HTTPTestClient client("127.0.0.1", host.port());
  // The head is complete and announces ten body bytes, of which one is sent. The host is thus left
  // waiting for the body, where the read time counts and not the opening time.
  client.sendRaw("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n{");
  EXPECT_TRUE(client.waitForClose());
}

// Before its first request head a connection has the short opening time,
// TLS handshake included; once the head is in, the rest of the read time.
TEST(HTTPHost, ClosesAConnectionThatSaysNothingSoon) {
  testing::TempDir folder;
  auto pair = testing::writeSelfSignedCertificate(folder.path());
  ServerConfig secure;
  secure.certFile = pair.certFile;
  secure.keyFile = pair.keyFile;
  HTTPHost::Options options;
  options.limits.openingTimeout = std::chrono::seconds(2);
  for (const ServerConfig& settings : {ServerConfig{}, secure}) {
    SCOPED_TRACE(settings.certFile ? "TLS" : "plain");
    HostUnderTest host(settings, options);
    std::optional<HTTPTestClient::TLS> tls;
    if (settings.certFile) tls.emplace();
    HTTPTestClient silent("127.0.0.1", host.port(), tls);
    HTTPTestClient started("127.0.0.1", host.port(), tls);
    // One client stays silent and this one completes its head, leaving nine of ten body bytes
    // owed, so only the silent one is still held to the opening time.
    started.sendRaw("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n{");
    EXPECT_TRUE(silent.waitForClose(std::chrono::seconds(10)));
    // The silent connection closes after about two seconds, and three more are waited here, so the
    // started one is about five seconds old, well past the opening time. The default read time has
    // to be longer than that for this to hold.
    EXPECT_FALSE(started.waitForClose(std::chrono::seconds(3)));
  }
}

// A wait for the close that runs out is no close, however its last poll
// rounds: tests that a connection stays open rest on it.
TEST(HTTPHost, AWaitForTheCloseThatRunsOutSaysOpen) {
  HostUnderTest host;
  HTTPTestClient quiet("127.0.0.1", host.port());
  // The waits add up to about 0.6 s, so the default opening time must be longer or the host would
  // rightly close this silent connection. Many short waits are used because the fault guarded
  // against lies in how the last slice of a wait is rounded.
  for (int i = 0; i < 200; ++i) ASSERT_FALSE(quiet.waitForClose(std::chrono::milliseconds(3))) << "wait " << i;
}

TEST(HTTPHost, AnswersPipelinedRequestsInOrder) {
  HostUnderTest host;
  HTTPTestClient client("127.0.0.1", host.port());
  std::string id = host.initialize(client);
  for (int n = 10; n < 13; ++n) {
    // All three requests are sent before any answer is read, so the later ones reach the host
    // while earlier ones may still be in work. The doubled braces are how fmt writes a literal
    // brace.
    client.send(host.post(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", n), id));
  }
  for (int n = 10; n < 13; ++n) {
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->json()["id"], n);
  }
}

TEST(HTTPHost, ClosesPeersOutsideTheAllowlistWithoutAnAnswer) {
  ServerConfig outside;
  outside.ipAllowlist = {"10.0.0.0/8"};
  HostUnderTest refusing(outside);
  HTTPTestClient refused("127.0.0.1", refusing.port());
  refused.send(refusing.post(kInitialize));
  // No answer at all, not even an error status: the peer is judged by its address before any HTTP
  // is spoken.
  EXPECT_FALSE(refused.readResponse());

  ServerConfig inside;
  // The client matches only the second entry, so one match anywhere in the list is enough.
  inside.ipAllowlist = {"10.0.0.0/8", "127.0.0.0/8"};
  HostUnderTest admitting(inside);
  HTTPTestClient admitted("127.0.0.1", admitting.port());
  EXPECT_FALSE(admitting.initialize(admitted).empty());
}

TEST(HTTPHost, ServesOverTLSFromPEMFiles) {
  testing::TempDir folder;
  auto pair = testing::writeSelfSignedCertificate(folder.path());
  ServerConfig settings;
  settings.certFile = pair.certFile;
  settings.keyFile = pair.keyFile;
  HostUnderTest host(settings);

  HTTPTestClient client("127.0.0.1", host.port(), HTTPTestClient::TLS{});
  ASSERT_TRUE(client.connected());
  EXPECT_FALSE(host.initialize(client).empty());

  // Nothing older than TLS 1.2 is spoken.
  HTTPTestClient old("127.0.0.1", host.port(), HTTPTestClient::TLS{.maxVersion = 0x0302});
  // 0x0302 is the wire number of TLS 1.1, the newest that client offers, so no common version
  // exists and the handshake fails.
  EXPECT_FALSE(old.connected());
}

TEST(HTTPHost, FailsBeforeBindingOnBadTLSMaterial) {
  testing::TempDir folder;
  auto pair = testing::writeSelfSignedCertificate(folder.path());
  std::FILE* garbage = std::fopen(folder.file("garbage.pem").c_str(), "w");
  // The markers are those of a real certificate but the content cannot be decoded, so the file
  // opens and fails only when it is parsed. The missing file covers the other way to fail.
  std::fputs("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n", garbage);
  std::fclose(garbage);
  struct Case {
    std::string cert, key;
  };
  const Case cases[] = {{folder.file("garbage.pem"), pair.keyFile},
                        {pair.certFile, folder.file("garbage.pem")},
                        {folder.file("missing.pem"), pair.keyFile}};
  for (const auto& c : cases) {
    ServerConfig settings;
    // The port is picked here so that the test can try it after the failed start. HTTPHost is used
    // directly because HostUnderTest starts the host in its constructor.
    settings.port = testing::freeLocalPort();
    settings.certFile = c.cert;
    settings.keyFile = c.key;
    HTTPHost host(settings);
    EXPECT_THROW(host.start(), std::runtime_error);
    // The files must be loaded before the socket is bound: had the order been reversed, this
    // connect could succeed although start threw.
    HTTPTestClient client("127.0.0.1", static_cast<int>(settings.port));
    EXPECT_FALSE(client.connected());
  }
}

TEST(HTTPHost, ExpiresSessionsIdleForMoreThanAnHour) {
  auto now = std::make_shared<HTTPHost::TimePoint>(std::chrono::steady_clock::now());
  HTTPHost::Options options;
  options.clock = [now] { return *now; };
  HostUnderTest host({}, options);
  HTTPTestClient client("127.0.0.1", host.port());
  std::string id = host.initialize(client);
  // The clock stands still, so this is exactly the time the host noted for the session, and the
  // ages below are exact.
  const HTTPHost::TimePoint stored = *now;

  // An age of exactly 3600 s keeps the session, as the limit has to be exceeded.
  host.host().expireIdleSessions(stored + std::chrono::seconds(3600));
  EXPECT_EQ(host.host().sessionCount(), 1u);
  // 3,600,500 ms is half a second over the hour. Cut down to whole seconds it would be 3600 again
  // and the session would stay, so the comparison must keep the fraction.
  host.host().expireIdleSessions(stored + std::chrono::milliseconds(3600500));
  EXPECT_EQ(host.host().sessionCount(), 0u);
  expectRefusal(client.exchange(host.post(kToolsList, id)), 404, "Invalid Request: Session not found or expired.");
}

// A start that comes in as the idle sweep ends its session leaves no
// recording behind that nobody could end: whichever the host takes first, a
// later client records.
TEST(HTTPHost, AStartAsItsSessionExpiresLeavesNoRecordingBehind) {
  testing::ScopedHome home;
  // The active config belongs to the whole process, so it is saved here and put back at the end
  // for the tests that follow.
  const ServerConfig saved = activeConfig();
  ServerConfig allowing;
  allowing.policy.confirmationMode = ConfirmationMode::allow;
  setActiveConfig(allowing);
  const HTTPHost::TimePoint now = std::chrono::steady_clock::now();
  HTTPHost::Options options;
  // Frozen at one instant, so a sweep two hours later finds the session of each round past its
  // hour, however long the rounds take.
  options.clock = [now] { return now; };
  HostUnderTest host({}, options);
  auto call = [](const std::string& tool) {
    return json{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", json::object()}}}}
        .dump();
  };
  for (int round = 0; round < 100; ++round) {
    HTTPTestClient a("127.0.0.1", host.port());
    const std::string id = host.initialize(a);
    // The request is put together beforehand so that the thread has only to write it, which keeps
    // the time between release and send short and even.
    const std::string starting = testing::requestText(host.post(call("workflow_start_recording"), id));
    // A starting gate: each side adds one and spins until it reads 2, so the send and the sweep
    // begin within moments of each other, whichever thread was scheduled first.
    std::atomic<int> ready = 0;
    std::thread starter([&] {
      ++ready;
      while (ready < 2) {
      }
      a.sendRaw(starting);
      // The answer is not checked, since the call may win or lose against the sweep and both are
      // allowed. What counts is the state left after all rounds.
      a.readResponse();
    });
    ++ready;
    while (ready < 2) {
    }
    // The call must be taken in before the sweep and reach its tool after
    // it: the sweep comes later round by round, to pass through that window.
    std::this_thread::sleep_for(std::chrono::microseconds(20 * (round % 25)));
    // The delay before it grows by 20 microseconds a round from 0 to 480 and starts over after 25
    // rounds, so 100 rounds cross the window four times.
    host.host().expireIdleSessions(now + std::chrono::hours(2));
    starter.join();
  }
  HTTPTestClient c("127.0.0.1", host.port());
  const std::string id = host.initialize(c);
  auto text = [&](const std::string& tool) {
    auto answer = c.exchange(host.post(call(tool), id));
    return answer && answer->status == 200 ? answer->json()["result"]["content"][0]["text"].get<std::string>()
                                           : std::string();
  };
  // The exact text matters: a recording left by any of the expired sessions would keep this later
  // client from starting its own. The call gives no arguments, hence the untitled name.
  EXPECT_EQ(text("workflow_start_recording"),
            "Recording workflow \"Untitled workflow\". Semantic actions will be stored as selectors rather than "
            "coordinates where possible.");
  // Confirms that the start took effect, and ends the recording so that this test leaves none
  // behind either.
  EXPECT_NE(text("workflow_stop_recording"), "No workflow is being recorded.");
  setActiveConfig(saved);
}

TEST(HTTPHost, RecognisesInitializeRequests) {
  struct Case {
    std::string body;
    bool initialize;
  };
  // An array counts when one of its objects is an initialize request, in any position, but a
  // single item that is no object rules the array out. The method has to be a string and match in
  // letter case. Text that is no JSON, or nests 5000 levels deep, gives false instead of an error,
  // so such a request without a session is told that its session is missing.
  const Case cases[] = {
      {kInitialize, true},
      {"[" + kToolsList + "," + kInitialize + "]", true},
      {"[" + kInitialize + ", 1]", false},
      {kToolsList, false},
      {R"({"method":"Initialize"})", false},
      {"not json", false},
      {"\"initialize\"", false},
      {R"({"method":["initialize"]})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"a":)" + std::string(5000, '[') +
           std::string(5000, ']') + "}}",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTPHost::isInitialize(c.body), c.initialize) << c.body;
}

TEST(HTTPHost, WritesTheListeningLine) {
  ServerConfig settings;
  EXPECT_EQ(listeningLine(settings, false), "Listening on http://127.0.0.1:8000/mcp (no auth key)");
  // A bare IPv6 address is put in brackets in the URL, as its colons could not be told from the
  // one before the port. The urlHost checks below show that existing brackets are not doubled and
  // that names stay as they are.
  settings.host = "::1";
  settings.port = 8443;
  settings.authKey = "k";
  settings.ipAllowlist = {"127.0.0.1", "10.0.0.0/8"};
  EXPECT_EQ(listeningLine(settings, true),
            "Listening on https://[::1]:8443/mcp (bearer auth required) (allowlist: 127.0.0.1, 10.0.0.0/8)");
  EXPECT_EQ(urlHost("[::1]"), "[::1]");
  EXPECT_EQ(urlHost("localhost"), "localhost");
  // An endpoint without a "/" first, or with what no request's path holds,
  // names no path: the line gives the address it listens on, and no URL
  // that would reach nothing.
  const std::string noSlash = "does not begin with \"/\"";
  const std::string badCharacter =
      "holds a blank, a control character, a character beyond ASCII, \"?\" or \"#\", as no request's path does";
  struct Case {
    std::string endpoint;
    std::string why;
    // Defaults to the endpoint as given, which works because members are initialised in the order
    // they are declared. Only rows with bytes that must be escaped set it: the line shows the
    // control byte 1b as the four characters \x1B, and a two-byte é as \xC3\xA9, so neither
    // reaches a terminal raw.
    std::string shown = endpoint;
  } cases[] = {{" mcp ", noSlash},
               {"mcp", noSlash},
               {"", noSlash},
               {"/mcp ", badCharacter},
               {"/a b", badCharacter},
               {"/mcp?x", badCharacter},
               {"/mcp#top", badCharacter},
               {"/mcp\x1b[2J\r", badCharacter, "/mcp\\x1B[2J\\r"},
               {"/mc\xc3\xa9", badCharacter, "/mc\\xC3\\xA9"}};
  // The row " mcp " breaks both rules and expects the one about the slash, so that one is tested
  // first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    ServerConfig pathless;
    pathless.port = 18811;
    pathless.endpoint = c.endpoint;
    // The host and port still appear, but without a path after them, and the key note still closes
    // the line. Only text is made here; nothing listens on the port.
    EXPECT_EQ(listeningLine(pathless, false), "Listening on http://127.0.0.1:18811, serving no path: the endpoint \"" +
                                                  c.shown + "\" " + c.why + " (no auth key)");
  }
}

}  // namespace
}  // namespace nurlo
