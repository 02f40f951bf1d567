// Clients that try to hang, starve or confuse a worker serving streamable
// HTTP, and clients that other servers accept but a strict reading refused.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/owned_fd.h"
#include "testing/app_presence.h"
#include "testing/activity_word.h"
#include "testing/audit_lines.h"
#include "testing/cpu_time.h"
#include "testing/forked_child.h"
#include "testing/http_worker_process.h"
#include "testing/process_readings.h"
#include "testing/temp_dir.h"
#include "testing/test_certificate.h"
#include "testing/typed_letters.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

const std::string kToolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
const std::string kPing = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";

// Raises this process's descriptor limit to `needed`, for it and the children
// it starts; the words to skip the test with where the hard limit is lower.
std::optional<std::string> raiseDescriptorLimit(rlim_t needed) {
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
    ADD_FAILURE() << "the descriptor limit could not be read: " << std::strerror(errno);
    return "no descriptor limit";
  }
  if (descriptors.rlim_max != RLIM_INFINITY && descriptors.rlim_max < needed) {
    return fmt::format("needs {} descriptors; the hard limit is {}", needed, descriptors.rlim_max);
  }
  descriptors.rlim_cur = std::max(descriptors.rlim_cur, needed);
  if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
    ADD_FAILURE() << "the descriptor limit could not be raised: " << std::strerror(errno);
    return "no descriptor limit";
  }
  return std::nullopt;
}

TEST(HTTPHostileClients, BatchHoldingAnInitializeIsRefusedAndTheServerKeepsServing) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  // More of them than the server has I/O threads: each one used to hang one.
  unsigned attempts = std::thread::hardware_concurrency() + 2;
  for (unsigned i = 0; i < attempts; ++i) {
    HTTPTestClient client("127.0.0.1", worker.port());
    std::string batch = "[" + initializeRequest("batcher") + "," + (i % 2 ? kPing : initializeRequest("again", 4)) + "]";
    client.send(worker.post(batch));
    auto response = client.readResponse(std::chrono::seconds(5));
    ASSERT_TRUE(response) << "attempt " << i << " got no answer";
    EXPECT_EQ(response->status, 400);
    EXPECT_EQ(response->errorMessage(), "Invalid Request: Bad Request: Only one initialization request is allowed");
    EXPECT_FALSE(response->header("MCP-Session-Id"));
  }
  HTTPTestClient client("127.0.0.1", worker.port());
  std::string id = worker.initialize(client);
  ASSERT_FALSE(id.empty());
  auto tools = client.exchange(worker.post(kToolsList, id));
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->status, 200);
}


TEST(HTTPHostileClients, NoKeyNoAnswerButTheRefusal) {
  HTTPWorkerProcess worker({"--auth-key", "s3cret"});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient owner("127.0.0.1", worker.port());
  std::string live = worker.initialize(owner, "owner", "Bearer s3cret");
  ASSERT_FALSE(live.empty());
  const std::string port = std::to_string(worker.port());

  const std::string missing =
      "Invalid Request: Missing Authorization header. This server requires Authorization: Bearer <key>.";
  const std::string wrong = "Invalid Request: Invalid bearer token.";
  struct Case {
    std::string name;
    std::string method;
    std::optional<std::string> session;
    std::string body;
  };
  // A live and a dead session id must be indistinguishable without the key.
  const Case cases[] = {
      {"live session", "POST", live, kToolsList},
      {"dead session", "POST", "00000000-0000-4000-8000-000000000000", kToolsList},
      {"initialize", "POST", std::nullopt, initializeRequest("intruder")},
      {"batch with initialize", "POST", std::nullopt, "[" + initializeRequest("intruder") + "," + kPing + "]"},
      {"unparsable body", "POST", live, "{"},
      {"no session, no initialize", "POST", std::nullopt, kToolsList},
      {"event stream", "GET", live, ""},
      {"end the session", "DELETE", live, ""},
      {"unknown method", "PATCH", live, ""},
  };
  for (const auto& c : cases) {
    for (std::optional<std::string> authorization : {std::optional<std::string>(), std::optional<std::string>("Bearer nope")}) {
      SCOPED_TRACE(c.name + (authorization ? " with a wrong key" : " without a key"));
      HTTPTestClient client("127.0.0.1", worker.port());
      HTTPTestRequest request{c.method, "/mcp", mcpPostHeaders(worker.port()), c.body};
      if (c.method == "GET") request.headers[1].second = "text/event-stream";
      if (c.session) request.headers.emplace_back("MCP-Session-Id", *c.session);
      if (authorization) request.headers.emplace_back("Authorization", *authorization);
      auto response = client.exchange(request);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 401) << response->body;
      EXPECT_EQ(response->errorMessage(), authorization ? wrong : missing);
      EXPECT_FALSE(response->header("MCP-Session-Id"));
    }
  }
  // The refused DELETE ended nothing.
  auto request = worker.post(kToolsList, live);
  request.headers.emplace_back("Authorization", "Bearer s3cret");
  auto tools = owner.exchange(request);
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->status, 200);
}

TEST(HTTPHostileClients, AcceptsWhatTheStandardsLeaveToLetterCase) {
  HTTPWorkerProcess worker({"--auth-key", "s3cret"});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  struct Case {
    std::string authorization;
    std::string accept;
    std::string contentType;
    int status;
  };
  const Case cases[] = {
      {"bearer s3cret", "application/json, text/event-stream", "application/json", 200},
      {"BEARER s3cret", "Application/JSON, Text/Event-Stream", "Application/JSON; charset=UTF-8", 200},
      {"Bearer s3cret", "APPLICATION/JSON, TEXT/EVENT-STREAM", "APPLICATION/JSON", 200},
      {"bearer S3CRET", "application/json, text/event-stream", "application/json", 401},
      {"bearer  s3cret", "application/json, text/event-stream", "application/json", 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.authorization + " / " + c.accept + " / " + c.contentType);
    HTTPTestClient client("127.0.0.1", worker.port());
    HTTPTestRequest request{"POST", "/mcp",
                            {{"Host", "127.0.0.1:" + std::to_string(worker.port())},
                             {"Accept", c.accept},
                             {"Content-Type", c.contentType},
                             {"Authorization", c.authorization}},
                            initializeRequest("mixed-case")};
    auto response = client.exchange(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status) << response->body;
  }
}

TEST(HTTPHostileClients, TheTLSListenerAllowsItsOwnHttpsOrigin) {
  TempDir folder;
  auto pair = writeSelfSignedCertificate(folder.path());
  HTTPWorkerProcess worker({"--ssl-certfile", pair.certFile, "--ssl-keyfile", pair.keyFile}, "https");
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  const std::string port = std::to_string(worker.port());
  const std::pair<std::string, int> cases[] = {
      {"https://127.0.0.1:" + port, 200},
      {"https://localhost:" + port, 200},
      {"https://[::1]:" + port, 200},
      {"https://evil.example:" + port, 403},
      {"https://127.0.0.1:1", 403},
  };
  for (const auto& [origin, status] : cases) {
    SCOPED_TRACE(origin);
    HTTPTestClient client("127.0.0.1", worker.port(), HTTPTestClient::TLS{});
    ASSERT_TRUE(client.connected());
    auto request = worker.post(initializeRequest("page"));
    request.headers.emplace_back("Origin", origin);
    auto response = client.exchange(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status) << response->body;
  }
}

// Two clients of one worker, each with its own session.
class SessionClient {
 public:
  SessionClient(HTTPWorkerProcess& worker, const std::string& name,
                std::chrono::seconds patience = std::chrono::seconds(10))
      : worker_(worker), client_("127.0.0.1", worker.port()) {
    client_.send(worker.post(initializeRequest(name)));
    auto response = client_.readResponse(patience);
    if (response && response->status == 200) id_ = response->header("MCP-Session-Id").value_or("");
    if (id_.empty()) {
      wrong_ = response ? fmt::format("HTTP {}: {}", response->status, response->body.substr(0, 300)) : "no answer";
    }
  }

  const std::string& id() const { return id_; }

  void startCall(const std::string& tool, json arguments) {
    json call = {{"jsonrpc", "2.0"}, {"id", nextId_++}, {"method", "tools/call"},
                 {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
    client_.send(worker_.post(call.dump(), id_));
  }
  json awaitResult(std::chrono::seconds patience = std::chrono::seconds(20)) {
    auto response = client_.readResponse(patience);
    if (!response || response->status != 200) {
      wrong_ = response ? fmt::format("HTTP {}: {}", response->status, response->body.substr(0, 300)) : "no answer";
      return json();
    }
    json message = response->json();
    if (!message.contains("result")) wrong_ = message.dump().substr(0, 300);
    return message["result"];
  }
  // What was wrong with the last answer that carried no result.
  const std::string& wrong() const { return wrong_; }
  json call(const std::string& tool, json arguments, std::chrono::seconds patience = std::chrono::seconds(20)) {
    startCall(tool, std::move(arguments));
    return awaitResult(patience);
  }
  std::string sessionResource() {
    json read = {{"jsonrpc", "2.0"}, {"id", nextId_++}, {"method", "resources/read"},
                 {"params", {{"uri", "nurlo://session"}}}};
    auto response = client_.exchange(worker_.post(read.dump(), id_));
    if (!response || response->status != 200) return "";
    return response->json()["result"]["contents"][0]["text"];
  }

 private:
  HTTPWorkerProcess& worker_;
  HTTPTestClient client_;
  std::string id_;
  int nextId_ = 10;
  std::string wrong_;
};

// How many of these calls that wait have ended with their result, a call
// refused as busy not counted: none while another client's call is answered
// unqueued, since queued behind them it would be answered only once one of
// them had ended.
size_t waitsEnded(const std::vector<std::unique_ptr<HTTPTestClient>>& calls) {
  size_t ended = 0;
  for (const auto& client : calls) {
    auto answer = client->readResponse(std::chrono::milliseconds(1));
    ended += answer && answer->status == 200 && answer->json().contains("result") &&
             !answer->json()["result"].value("isError", false);
  }
  return ended;
}

std::string sentenceOf(const json& result) {
  if (!result.contains("content")) return "(no result)";
  std::string text = result["content"][0]["text"];
  return text.substr(0, text.find("\n\n"));
}

// Answers `question`, found in the mailbox of `home`, as the application would.
void answerQuestion(const std::string& home, const json& question, const std::string& choice) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(home) / ".nurlo/runtime/confirmations";
  fs::path scratch = folder / ".answer.tmp";
  std::ofstream(scratch) << json{{"at", "2026-01-01T00:00:00Z"}, {"choice", choice}}.dump();
  fs::rename(scratch, folder / (question["id"].get<std::string>() + ".answer"));
}

// Waits for the worker's question in the mailbox and answers it as the
// application would; the question, or null when none came.
json answerNextQuestion(const std::string& home, const std::string& choice,
                        std::chrono::milliseconds patience = std::chrono::seconds(10)) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(home) / ".nurlo/runtime/confirmations";
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      json request = json::parse(in, nullptr, false);
      if (request.is_discarded()) continue;
      answerQuestion(home, request, choice);
      return request;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return json();
}

TEST(HTTPHostileClients, EachSessionHasItsOwnActionsGrantsAndName) {
  TempDir home;
  std::filesystem::create_directories(home.file(".nurlo"));
  std::ofstream(home.file(".nurlo/config.json")) << R"({"policy": {"max_actions_per_session": 3}})";
  markAppRunning(home.path());  // the test answers the questions
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  SessionClient alpha(worker, "alpha");
  SessionClient beta(worker, "beta");
  ASSERT_FALSE(alpha.id().empty());
  ASSERT_FALSE(beta.id().empty());

  const std::string limit = "Policy denied this action: This session has reached its action limit of 3.";
  for (int i = 0; i < 3; ++i) EXPECT_NE(sentenceOf(alpha.call("Wait", {{"seconds", 0}})), limit) << i;
  EXPECT_EQ(sentenceOf(alpha.call("Wait", {{"seconds", 0}})), limit);
  for (int i = 0; i < 3; ++i) EXPECT_NE(sentenceOf(beta.call("Wait", {{"seconds", 0}})), limit) << i;
  EXPECT_EQ(sentenceOf(beta.call("Wait", {{"seconds", 0}})), limit);

  std::string alphaText = alpha.sessionResource();
  std::string betaText = beta.sessionResource();
  EXPECT_NE(alphaText.find("\nclient=alpha\nactions=4\n"), std::string::npos) << alphaText;
  EXPECT_NE(betaText.find("\nclient=beta\nactions=4\n"), std::string::npos) << betaText;
  EXPECT_NE(alphaText.substr(0, alphaText.find('\n')), betaText.substr(0, betaText.find('\n')));
}

TEST(HTTPHostileClients, AGrantCoversOnlyTheSessionItWasGivenIn) {
  TempDir home;
  markAppRunning(home.path());  // the test answers the questions
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  SessionClient alpha(worker, "alpha");
  SessionClient beta(worker, "beta");
  const json write = {{"path", "~/a.txt"}, {"content", "x"}};

  alpha.startCall("files_write", write);
  json asked = answerNextQuestion(home.path(), "allowSession");
  EXPECT_EQ(asked.value("client", ""), "alpha");
  EXPECT_EQ(sentenceOf(alpha.awaitResult()).find("denied"), std::string::npos);
  // Covered by alpha's grant: no question this time.
  EXPECT_EQ(sentenceOf(alpha.call("files_write", write)).find("denied"), std::string::npos);

  beta.startCall("files_write", write);
  json askedAgain = answerNextQuestion(home.path(), "deny");
  EXPECT_EQ(askedAgain.value("client", ""), "beta");
  EXPECT_EQ(sentenceOf(beta.awaitResult()), "The user denied this action: The user denied files_write.");
}

// A question names the client of the session that asks, under that
// session's id, and the name as it is kept: bounded, and without what would
// break its line or turn the text around it.
TEST(HTTPHostileClients, EveryQuestionNamesItsOwnSessionsClientAsKept) {
  struct Case {
    std::string name;
    std::string reported;
    std::string tool;
    json arguments;
    std::string shown;
  };
  const Case cases[] = {
      {"cleanup_apply", "cleaner", "cleanup_apply", {{"categories", "xcode"}}, "cleaner"},
      {"a hostile name", "tru\u202Ested\n" + std::string(200'000, 'n'), "files_write",
       {{"path", "~/a.txt"}, {"content", "x"}}, "trusted" + std::string(93, 'n')},
      {"a name with characters that show nothing",
       "\uFEFFCur\u200Bs\u00ADo\u2060r\U000E0041\uFFF9\u3164",
       "files_write",
       {{"path", "~/b.txt"}, {"content", "x"}},
       "Cursor"},
  };
  TempDir home;
  std::filesystem::create_directories(home.file("Library/Developer/Xcode/DerivedData/App"));
  std::ofstream(home.file("Library/Developer/Xcode/DerivedData/App/product.o")) << std::string(40'000, 'x');
  markAppRunning(home.path());  // the test answers the questions
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionClient client(worker, c.reported);
    ASSERT_FALSE(client.id().empty());
    std::string resource = client.sessionResource();
    EXPECT_NE(resource.find("\nclient=" + c.shown + "\n"), std::string::npos) << resource.substr(0, 300);
    const std::string sessionID = resource.substr(3, resource.find('\n') - 3);

    client.startCall(c.tool, c.arguments);
    json asked = answerNextQuestion(home.path(), "deny", std::chrono::seconds(30));
    EXPECT_EQ(asked.value("tool", ""), c.tool);
    EXPECT_EQ(asked.value("client", ""), c.shown);
    EXPECT_EQ(asked.value("sessionID", ""), sessionID);
    EXPECT_TRUE(client.awaitResult().contains("content"));  // its question is gone before the next one
  }
}

// One client's long calls fill its own share of the threads, not everyone's:
// another client's call starts at once.
TEST(HTTPHostileClients, OneSessionsLongCallsDoNotHoldUpAnother) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient first("127.0.0.1", worker.port());
  std::string flooding = worker.initialize(first, "flooder");
  SessionClient patient(worker, "patient");
  ASSERT_FALSE(flooding.empty());
  ASSERT_FALSE(patient.id().empty());

  std::vector<std::unique_ptr<HTTPTestClient>> waits;
  for (int i = 0; i < 100; ++i) {
    auto& client = waits.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
    json call = {{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"},
                 {"params", {{"name", "Wait"}, {"arguments", {{"seconds", 60}}}}}};
    client->send(worker.post(call.dump(), flooding));
  }
  // Every Wait has reached the server before the other client asks.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  json info = patient.call("system_info", json::object());
  EXPECT_TRUE(info.contains("content")) << info;
  EXPECT_EQ(waitsEnded(waits), 0u) << "Waits ended before the other client's call was answered";
}

// The request as the parser hands it on: what comes after the body never
// counts as a header, a header folded over two lines that says how long the
// body is cannot be read safely, and an error's status line is HTTP/1.1.
TEST(HTTPHostileClients, FramingThatHidesOrBlursAHeaderIsRefused) {
  HTTPWorkerProcess worker({"--auth-key", "s3cret"});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  const std::string port = std::to_string(worker.port());
  const std::string body = initializeRequest("framing");
  const std::string common = "Host: 127.0.0.1:" + port +
                             "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n";
  auto hex = [](size_t n) { return fmt::format("{:x}", n); };
  const std::string folded =
      "Invalid Request: Bad Request: a header line may not be folded onto the next (begun with a space or a tab)";
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string message;  // empty: not checked
  };
  const Case cases[] = {
      {"a trailer carrying the key",
       "POST /mcp HTTP/1.1\r\n" + common + "Transfer-Encoding: chunked\r\n\r\n" + hex(body.size()) + "\r\n" + body +
           "\r\n0\r\nAuthorization: Bearer s3cret\r\n\r\n",
       401, "Invalid Request: Missing Authorization header. This server requires Authorization: Bearer <key>."},
      {"a folded Transfer-Encoding",
       "POST /mcp HTTP/1.1\r\n" + common + "Authorization: Bearer s3cret\r\nTransfer-Encoding: identity,\r\n chunked\r\n\r\n" +
           hex(body.size()) + "\r\n" + body + "\r\n0\r\n\r\n",
       400, ""},
      // The parser drops the fold and reads the value on the next line, so
      // only the raw bytes show it.
      {"a Content-Length folded onto the next line",
       "POST /mcp HTTP/1.1\r\n" + common + "Authorization: Bearer s3cret\r\nContent-Length:\r\n " +
           std::to_string(body.size()) + "\r\n\r\n" + body,
       400, folded},
      {"a Content-Length folded after a tab",
       "POST /mcp HTTP/1.1\r\n" + common + "Authorization: Bearer s3cret\r\nContent-Length:\r\n\t" +
           std::to_string(body.size()) + "\r\n\r\n" + body,
       400, folded},
      {"a Transfer-Encoding folded onto the next line",
       "POST /mcp HTTP/1.1\r\n" + common + "Authorization: Bearer s3cret\r\nTransfer-Encoding:\r\n chunked\r\n\r\n" +
           hex(body.size()) + "\r\n" + body + "\r\n0\r\n\r\n",
       400, folded},
      {"an error answered to HTTP/1.0", "GET /elsewhere HTTP/1.0\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", 404,
       "Invalid Request: Not Found"},
      {"a refusal answered to HTTP/1.0",
       "POST /mcp HTTP/1.0\r\n" + common + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, 401,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPTestClient client("127.0.0.1", worker.port());
    client.sendRaw(c.request);
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusLine.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << response->statusLine;
    if (!c.message.empty() && response->status == c.status) {
      EXPECT_EQ(response->errorMessage(), c.message);
    }
    EXPECT_FALSE(response->header("MCP-Session-Id"));
  }
}

// A chunked body framed other than with CRLF where a chunk or a size line
// ends is read one way by a reader that takes a bare LF (or any two bytes) for
// its end and another way by one that does not: bytes one takes for a chunk's
// data, the other may take for a second request. Each such body is refused
// whole, and nothing after it on its connection is read, so a request hidden
// in it (a files_write, in allow mode) never runs.
TEST(HTTPHostileClients, AChunkedBodyEndsWhereEveryReaderEndsIt) {
  HTTPWorkerProcess worker({}, "http", {{"QORVEL_CONFIRM", "allow"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient opener("127.0.0.1", worker.port());
  const std::string session = worker.initialize(opener);
  ASSERT_FALSE(session.empty());
  const std::string port = std::to_string(worker.port());
  const std::string common = "Host: 127.0.0.1:" + port +
                             "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
                             "MCP-Session-Id: " + session + "\r\n";
  const std::string head = "POST /mcp HTTP/1.1\r\n" + common + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string ping = kPing;
  const std::string pingChunk = fmt::format("{:x}\r\n", ping.size()) + ping;
  const std::string write =
      R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"files_write","arguments":)"
      R"({"path":"~/hidden.txt","content":"smuggled"}}})";
  const std::string hidden =
      "POST /mcp HTTP/1.1\r\n" + common + "Content-Length: " + std::to_string(write.size()) + "\r\n\r\n" + write;
  // The hidden request as 512 bytes of chunk data: the bytes after it are
  // spaces a lenient reader takes for the start of its next request.
  std::string data = "\r\n" + hidden;
  data.resize(512, ' ');
  struct Case {
    std::string name;
    std::string wire;
  };
  const Case cases[] = {
      // 0x200 bytes of data to a reader that takes the LF for the chunk's
      // end; to one that takes any two bytes, "\n2" ends it, "00" is the
      // last chunk and the data's own CRLF ends the message.
      {"a chunk ended by a bare LF", head + pingChunk + "\n200\r\n" + data + "\r\n0\r\n\r\n"},
      {"a chunk ended by CR and another byte", head + pingChunk + "\r200\r\n\r\n" + hidden},
      {"a chunk ended by two other bytes", head + pingChunk + "..0\r\n\r\n" + hidden},
      {"a size line ended by CR and another byte", head + pingChunk + "\r\n0\r.\r\n" + hidden},
      {"a size line's extension holding a CR", head + pingChunk + "\r\n0;a\r.\r\n" + hidden},
      {"trailers ended by CR and another byte", head + pingChunk + "\r\n0\r\n\r." + hidden},
      {"an empty trailer ended by CR and another byte", head + pingChunk + "\r\n0\r\nX-T:\r.\r\n" + hidden},
      // A reader that ends lines only with CRLF takes the hidden request's
      // head for more trailers.
      {"trailers ended by a bare LF", head + pingChunk + "\r\n0\r\n\n" + hidden},
      {"a trailer, then the trailers ended by a bare LF", head + pingChunk + "\r\n0\r\nX-T: 1\r\n\n" + hidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPTestClient client("127.0.0.1", worker.port());
    client.sendRaw(c.wire);
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400) << response->body;
    if (response->status == 400) {
      EXPECT_EQ(response->errorMessage(),
                "Invalid Request: Bad Request: each chunk, each chunk's size line and each trailer line must end "
                "with CRLF");
    }
    // Nothing more is read: no second answer, the connection closed.
    EXPECT_TRUE(client.waitForClose(std::chrono::seconds(3)));
  }
  // The hidden writes' time to have run, had they been read.
  auto sound = opener.exchange(worker.post(kToolsList, session));
  ASSERT_TRUE(sound && sound->status == 200);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(worker.process().home()) / "hidden.txt"));
  for (const json& line : auditLines(worker.process().home())) {
    EXPECT_NE(line.value("tool", ""), "files_write") << line.dump();
  }
}

// What a request holds, written raw, and the files_write a reader that frames
// it otherwise would take for a second request: its own wire ends with it.
struct HiddenWrite {
  std::string common;  // the headers every request here carries
  std::string request;  // a whole POST of a files_write in the session

  HiddenWrite(int port, const std::string& session)
      : common("Host: 127.0.0.1:" + std::to_string(port) +
               "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
               "MCP-Session-Id: " + session + "\r\n") {
    const std::string write =
        R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"files_write","arguments":)"
        R"({"path":"~/hidden.txt","content":"smuggled"}}})";
    request = "POST /mcp HTTP/1.1\r\n" + common + "Content-Length: " + std::to_string(write.size()) + "\r\n\r\n" +
              write;
  }
};

// Sends each wire on a connection of its own: it gets `statuses` in order,
// and then nothing more, its connection closed. No hidden write ever runs.
struct RawWire {
  std::string name;
  std::string wire;
  std::vector<int> statuses;
};
void expectEachAnsweredThenClosed(HTTPWorkerProcess& worker, HTTPTestClient& opener, const std::string& session,
                                  const std::vector<RawWire>& wires) {
  for (const auto& c : wires) {
    SCOPED_TRACE(c.name);
    HTTPTestClient client("127.0.0.1", worker.port());
    client.sendRaw(c.wire);
    for (const int status : c.statuses) {
      auto response = client.readResponse();
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, status) << response->body;
    }
    // Nothing more is read: no further answer, the connection closed.
    EXPECT_TRUE(client.waitForClose(std::chrono::seconds(3)));
  }
  // The hidden writes' time to have run, had they been read.
  auto sound = opener.exchange(worker.post(kToolsList, session));
  ASSERT_TRUE(sound && sound->status == 200);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(worker.process().home()) / "hidden.txt"));
  for (const json& line : auditLines(worker.process().home())) {
    EXPECT_NE(line.value("tool", ""), "files_write") << line.dump();
  }
}

// A request's head is framed one way only, as a chunked body is: each line
// ends with CRLF, none is folded onto the next. A reader that takes a bare CR
// for a space (as the standard allows), or ends lines only with CRLF, would
// end a head that breaks this elsewhere than llhttp does, and take other bytes
// for its body and for the next request.
TEST(HTTPHostileClients, AHeadEndsWhereEveryReaderEndsIt) {
  HTTPWorkerProcess worker({}, "http", {{"QORVEL_CONFIRM", "allow"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient opener("127.0.0.1", worker.port());
  const std::string session = worker.initialize(opener);
  ASSERT_FALSE(session.empty());
  const HiddenWrite hidden(worker.port(), session);
  const std::string post = "POST /mcp HTTP/1.1\r\n" + hidden.common;
  const std::string ping = kPing;
  const std::string length = "Content-Length: " + std::to_string(ping.size()) + "\r\n";
  // To a reader that takes a bare CR for a space, "\rY: ..." folds onto
  // X-Fold and the body, all of what follows the head, hides the write; to
  // one that takes the CR and the next byte for a line's end, the head ends
  // there and the body ends where the write begins.
  const std::string blanks(51, ' ');
  const std::string rest = ping + blanks + hidden.request;
  const std::string foldedByCR = post + "Content-Length: " + std::to_string(rest.size()) + "\r\nX-Fold: x\r\n\rY: " +
                                 std::string(hidden.request.size() - 6, 'p') + "\r\n\r\n" + rest;
  const std::vector<RawWire> wires = {
      {"a CR and another byte at a line's start", foldedByCR, {400}},
      {"a CR and another byte ending an empty value", post + "X-A:\rZ" + length + "\r\n" + ping + hidden.request,
       {400}},
      {"a CR and another byte after a value's blanks", post + "X-A: \rZ" + length + "\r\n" + ping + hidden.request,
       {400}},
      {"a CR and another byte within a value", post + "X-A: a\rZ" + length + "\r\n" + ping + hidden.request, {400}},
      {"a CR and another byte ending the head", post + length + "\rZ" + ping + hidden.request, {400}},
      {"a CR and another byte ending the request line",
       "POST /mcp HTTP/1.1\rZ" + hidden.common + length + "\r\n" + ping + hidden.request, {400}},
      {"a line folded after a space", post + "X-A: a\r\n b\r\n" + length + "\r\n" + ping + hidden.request, {400}},
      {"a line folded after a tab", post + "X-A: a\r\n\tb\r\n" + length + "\r\n" + ping + hidden.request, {400}},
      {"an empty value folded", post + "X-A:\r\n b\r\n" + length + "\r\n" + ping + hidden.request, {400}},
      {"a bare LF ending the request line",
       "POST /mcp HTTP/1.1\n" + hidden.common + length + "\r\n" + ping + hidden.request, {400}},
      {"a bare LF ending a field line", post + "X-A: a\n" + length + "\r\n" + ping + hidden.request, {400}},
      {"a bare LF ending the head", post + length + "\n" + ping + hidden.request, {400}},
      // llhttp takes an empty Transfer-Encoding for none; a reader in front
      // may take it for one it does not know and read the body otherwise.
      {"an empty Transfer-Encoding beside a length", post + "Transfer-Encoding:\r\n" + length + "\r\n" + ping +
       hidden.request, {400}},
      {"a Transfer-Encoding of blanks", post + "Transfer-Encoding: \t\r\n\r\n" + hidden.request, {400}},
      {"a bare CR before the next request", post + length + "\r\n" + ping + "\r" + hidden.request, {200, 400}},
      {"a bare LF before the next request", post + length + "\r\n" + ping + "\n" + hidden.request, {200, 400}},
  };
  expectEachAnsweredThenClosed(worker, opener, session, wires);
  // What every client sends still passes: CRLF line ends, and blank lines
  // before a request.
  HTTPTestClient client("127.0.0.1", worker.port());
  client.sendRaw(post + length + "\r\n" + ping + "\r\n\r\n" + post + length + "\r\n" + ping);
  for (int answer = 0; answer < 2; ++answer) {
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200) << response->body;
  }
}

// This server tunnels nothing: what follows a CONNECT's head, or an upgrade
// request's, is never read as a request. One whose body llhttp leaves unread
// (a CONNECT's Content-Length, a Transfer-Encoding other than chunked beside
// an upgrade) is refused, as a reader in front would have read it as a body.
TEST(HTTPHostileClients, NothingAfterAConnectOrAnUpgradeIsReadAsARequest) {
  HTTPWorkerProcess worker({}, "http", {{"QORVEL_CONFIRM", "allow"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient opener("127.0.0.1", worker.port());
  const std::string session = worker.initialize(opener);
  ASSERT_FALSE(session.empty());
  const HiddenWrite hidden(worker.port(), session);
  const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(worker.port()) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(worker.port()) + "\r\n";
  const std::string upgrade = "POST /mcp HTTP/1.1\r\n" + hidden.common + "Connection: upgrade\r\nUpgrade: websocket\r\n";
  const std::string ping = kPing;
  const std::string chunkedPing = fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", ping.size(), ping);
  const std::string hiddenLength = "Content-Length: " + std::to_string(hidden.request.size()) + "\r\n";
  const std::string post = "POST /mcp HTTP/1.1\r\n" + hidden.common;
  const std::string pingLength = "Content-Length: " + std::to_string(ping.size()) + "\r\n";
  const std::vector<RawWire> wires = {
      {"a CONNECT whose body is a request", connect + hiddenLength + "\r\n" + hidden.request, {400}},
      {"a CONNECT followed by a request", connect + "\r\n" + hidden.request, {404}},
      {"a chunked CONNECT", connect + "Transfer-Encoding: chunked\r\n\r\n" + chunkedPing + hidden.request, {400}},
      {"an upgrade with a Transfer-Encoding ending in a tab",
       upgrade + "Transfer-Encoding: chunked\t\r\n\r\n" + chunkedPing + hidden.request, {400}},
      {"an upgrade with a gzip Transfer-Encoding", upgrade + "Transfer-Encoding: gzip\r\n\r\n" + hidden.request, {400}},
      {"an upgrade with an identity Transfer-Encoding", upgrade + "Transfer-Encoding: identity\r\n\r\n" + hidden.request,
       {400}},
      {"an upgrade with a chunked body", upgrade + "Transfer-Encoding: chunked\r\n\r\n" + chunkedPing + hidden.request,
       {200}},
      {"an upgrade with a Content-Length",
       upgrade + "Content-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping + hidden.request, {200}},
      {"an upgrade without a body",
       "GET /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: upgrade\r\nUpgrade: h2c\r\n\r\n" + hidden.request,
       {404}},
      // However the head spells it: a field's value ends before its
      // trailing blanks, tabs as much as spaces, and a front reads an
      // upgrade's token, or its Upgrade field alone, as one.
      {"an upgrade token ending in a tab",
       post + "Connection: upgrade\t\r\nUpgrade: websocket\r\n" + pingLength + "\r\n" + ping + hidden.request, {200}},
      {"an upgrade token then a tab in a list",
       post + "Connection: upgrade\t, keep-alive\r\nUpgrade: websocket\r\n" + pingLength + "\r\n" + ping +
           hidden.request,
       {200}},
      {"an upgrade token with no Upgrade field", post + "Connection: Upgrade\r\n" + pingLength + "\r\n" + ping +
                                                     hidden.request,
       {200}},
      {"an Upgrade field with no token", post + "Upgrade: websocket\r\n" + pingLength + "\r\n" + ping + hidden.request,
       {200}},
      // A close asked for ends the connection with its answer, however it
      // is spelled; and an HTTP/1.0 request with a Transfer-Encoding is
      // framed differently by readers that know only 1.0, so it ends its
      // connection too.
      {"a close token ending in a tab",
       post + "Connection: close\t\r\n" + pingLength + "\r\n" + ping + hidden.request, {200}},
      {"a chunked HTTP/1.0 request kept alive",
       "POST /mcp HTTP/1.0\r\n" + hidden.common + "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunkedPing + hidden.request,
       {200}},
  };
  expectEachAnsweredThenClosed(worker, opener, session, wires);
}

// An answer to a HEAD is its head alone, as every reader ends it: a body
// after it would be read as the start of the next answer.
TEST(HTTPHostileClients, AHeadIsAnsweredWithItsHeadAlone) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient opener("127.0.0.1", worker.port());
  const std::string session = worker.initialize(opener);
  ASSERT_FALSE(session.empty());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(worker.port()) + "\r\n";
  const std::pair<std::string, std::string> heads[] = {
      {"/mcp", ""},
      {"/mcp", "MCP-Session-Id: " + session + "\r\n"},
      {"/elsewhere", ""},
      {"/", ""},
  };
  for (const auto& [path, extra] : heads) {
    SCOPED_TRACE(path + (extra.empty() ? "" : " in its session"));
    HTTPTestClient client("127.0.0.1", worker.port());
    client.sendRaw("HEAD " + path + " HTTP/1.1\r\n" + host + "Accept: application/json, text/event-stream\r\n" + extra +
                   "\r\nGET /elsewhere HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_GE(head->status, 400);
    auto next = client.readResponse();
    ASSERT_TRUE(next) << "the HEAD's answer had more than its head";
    EXPECT_EQ(next->status, 404) << next->body;
    EXPECT_TRUE(client.waitForClose(std::chrono::seconds(3)));
  }
  // Refused as it is read, before its head is whole or its body taken: the
  // refusal's head alone, then the close.
  const std::pair<std::string, int> refused[] = {
      {"Content-Length: 999999999\r\n\r\n", 413},
      {"Transfer-Encoding:\r\nContent-Length: 2\r\n\r\n{}", 400},
      {"X-Long: " + std::string(70'000, 'x') + "\r\n\r\n", 431},
  };
  for (const auto& [rest, status] : refused) {
    SCOPED_TRACE(status);
    HTTPTestClient client("127.0.0.1", worker.port());
    client.sendRaw("HEAD /mcp HTTP/1.1\r\n" + host + rest);
    auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, status);
    // Its length names a body that never comes: the connection ends first.
    EXPECT_FALSE(client.readBody(*head, std::chrono::seconds(3))) << "the refusal had more than its head: " << head->body;
  }
}

// A page a browser loaded from elsewhere may reach a listener on every
// address through a name that resolves to this machine (DNS rebinding): its
// Origin gives it away, with a key or without one.
TEST(HTTPHostileClients, AListenerOnEveryAddressRefusesForeignOrigins) {
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "with a key" : "without a key");
    std::vector<std::string> options = {"--host", "0.0.0.0"};
    if (keyed) options.insert(options.end(), {"--auth-key", "s3cret"});
    else options.push_back("--allow-insecure-remote");
    HTTPWorkerProcess worker(options);
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    const std::string port = std::to_string(worker.port());
    const std::pair<std::optional<std::string>, int> cases[] = {
        {std::nullopt, 200},
        {"http://127.0.0.1:" + port, 200},
        {"http://localhost:" + port, 200},
        {"http://evil.example:" + port, 403},
        {"http://evil.example", 403},
        {"https://127.0.0.1:" + port, 403},
        {"null", 403},
    };
    for (const auto& [origin, status] : cases) {
      SCOPED_TRACE(origin.value_or("no origin"));
      HTTPTestClient client("127.0.0.1", worker.port());
      auto request = worker.post(initializeRequest("page"));
      if (origin) request.headers.emplace_back("Origin", *origin);
      if (keyed) request.headers.emplace_back("Authorization", "Bearer s3cret");
      auto response = client.exchange(request);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, status) << response->body;
      if (status == 403) {
        EXPECT_EQ(response->errorMessage(), "Invalid Request: Forbidden: Origin not allowed");
      }
    }
  }
}

// ---- raw connections, for clients that misbehave below HTTP ---------------

int connectRaw(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(HTTPHostileClients, APipeliningClientThatNeverReadsIsBoundedAndClosed) {
  // A smaller allocator quarantine under the address sanitizer, so that the
  // process's resident size shows what it holds rather than what it freed.
  std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") + std::string(":") : "";
  HTTPWorkerProcess worker({}, "http", {{"ASAN_OPTIONS", sanitizer + "quarantine_size_mb=8"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient owner("127.0.0.1", worker.port());
  std::string id = worker.initialize(owner);
  ASSERT_FALSE(id.empty());

  // Pings whose ids the answers echo: cheap for the server to answer, so it
  // is never the server's own pace that holds the client back.
  std::string ping = R"({"jsonrpc":"2.0","id":")" + std::string(32 * 1024, 'x') + R"(","method":"ping"})";
  std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(worker.port()) +
                        "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
                        "MCP-Session-Id: " + id + "\r\nContent-Length: " + std::to_string(ping.size()) +
                        "\r\n\r\n" + ping;
  std::string burst;
  for (int i = 0; i < 4; ++i) burst += request;

  int fd = connectRaw(worker.port());
  ASSERT_GE(fd, 0);
  long before = statusKiB(worker.process().pid(), "VmRSS");
  auto start = std::chrono::steady_clock::now();
  auto lastProgress = start;
  size_t offset = 0, sent = 0;
  bool stalled = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    ssize_t n = ::send(fd, burst.data() + offset, burst.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      offset = (offset + static_cast<size_t>(n)) % burst.size();
      sent += static_cast<size_t>(n);
      lastProgress = std::chrono::steady_clock::now();
      continue;
    }
    ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        << std::strerror(errno) << "\n" << worker.process().stderrText();
    if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(2)) {
      stalled = true;
      break;
    }
    pollfd out{fd, POLLOUT, 0};
    ::poll(&out, 1, 100);
  }
  long after = statusKiB(worker.process().pid(), "VmRSS");
  EXPECT_TRUE(stalled) << "the server went on reading: " << sent << " bytes";
  EXPECT_LT(after - before, 64 * 1024) << "kB grown after " << sent << " bytes of requests";

  // Nothing moves in either direction: the idle time-out closes it.
  pollfd closed{fd, POLLRDHUP, 0};
  int ready = ::poll(&closed, 1, 45'000);
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(closed.revents & (POLLRDHUP | POLLHUP | POLLERR)) << closed.revents;
  ::close(fd);

  HTTPTestClient next("127.0.0.1", worker.port());
  auto tools = next.exchange(worker.post(kToolsList, id));
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->status, 200);
}

TEST(HTTPHostileClients, TheAcceptLoopRestsWhileDescriptorsRunOut) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  pid_t pid = worker.process().pid();
  HTTPTestClient owner("127.0.0.1", worker.port());
  std::string id = worker.initialize(owner);
  ASSERT_FALSE(id.empty());

  // Leave the server a few descriptors: fewer than it keeps for the work of
  // its open connections, so new ones must wait in the backlog. (A few, not
  // one or two: the count may have missed one the server opened meanwhile.)
  size_t open = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++open;
  }
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  rlimit lowered = limit;
  lowered.rlim_cur = open + 4;
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0) << std::strerror(errno);

  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(connectRaw(worker.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  long ticksBefore = cpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long ticks = cpuTicks(pid) - ticksBefore;
  long perSecond = ::sysconf(_SC_CLK_TCK);
  EXPECT_LT(ticks, perSecond / 2) << "CPU ticks in 2 s (" << perSecond << " a second)";

  // The connections already open are served all the while, also with work
  // the server has not done before (the sanitizers of a debug build open a
  // pipe to check each new kind of object).
  auto tools = owner.exchange(worker.post(kToolsList, id));
  ASSERT_TRUE(tools) << worker.process().stderrText();
  EXPECT_EQ(tools->status, 200);
  auto call = owner.exchange(worker.post(
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"system_info","arguments":{}}})", id));
  ASSERT_TRUE(call) << worker.process().stderrText();
  EXPECT_EQ(call->status, 200);

  // With descriptors back, the waiting connections are taken.
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
  std::string ping = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(worker.port()) +
                     "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
                     "MCP-Session-Id: " + id + "\r\nContent-Length: " + std::to_string(kPing.size()) +
                     "\r\n\r\n" + kPing;
  int last = idle.back();
  ASSERT_EQ(::send(last, ping.data(), ping.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ping.size()));
  pollfd answer{last, POLLIN, 0};
  EXPECT_EQ(::poll(&answer, 1, 10'000), 1);
  char head[16] = {};
  EXPECT_GT(::recv(last, head, sizeof head - 1, 0), 0);
  EXPECT_EQ(std::string(head).substr(0, 12), "HTTP/1.1 200");
  for (int fd : idle) ::close(fd);
}

// ---- clients that hold the server's threads, memory or session table -------

json toolCall(int id, const std::string& tool, json arguments) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
          {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
}

// The questions the server asks its clients at once, when one client asks.
constexpr size_t kQuestionsAtOnce = 64;

// Another client on this machine, in a process of its own, holding 512 long
// Waits from each of `addresses` (32 sessions of 16, each Wait on a
// connection of its own), then probing from each until one is answered that
// the server is busy. Ready once every address's probe was; it holds them
// until it is let go.
class WaitHolder {
 public:
  WaitHolder(const HTTPWorkerProcess& worker, std::vector<std::string> addresses)
      : child_([&worker, addresses](ForkedChild& self) {
          HTTPTestClient opener("127.0.0.1", worker.port());
          std::vector<std::unique_ptr<HTTPTestClient>> held;
          int id = 0;
          auto wait = [&](const std::string& from, const std::string& session) -> HTTPTestClient& {
            auto& client = held.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port(), std::nullopt, from));
            client->send(worker.post(toolCall(++id, "Wait", {{"seconds", 240}}).dump(), session));
            return *client;
          };
          for (const auto& from : addresses) {
            for (int s = 0; s < 32; ++s) {
              std::string session = worker.initialize(opener, "holder");
              if (session.empty()) return 2;
              for (int i = 0; i < 16; ++i) {
                if (!wait(from, session).connected()) return 3;
              }
            }
          }
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
          for (const auto& from : addresses) {
            // A probe taken in before the last of the Waits keeps waiting too.
            for (bool full = false; !full;) {
              if (std::chrono::steady_clock::now() > deadline) return 4;
              auto& probe = wait(from, worker.initialize(opener, "holder-probe"));
              // A busy machine may take a while to answer even a refusal.
              auto answer = probe.readResponse(std::chrono::seconds(10));
              full = answer && answer->body.find("The server is busy") != std::string::npos;
              if (!full && answer) std::fprintf(stderr, "probe answered %d: %.300s\n", answer->status, answer->body.c_str());
            }
          }
          self.signal();
          self.waitForSignal();
          return 0;
        }) {}

  bool ready() { return child_.waitForSignal(); }
  int release() {
    child_.signal();
    return child_.join();
  }

 private:
  ForkedChild child_;
};

// Another client on this machine, as the body of a process of its own: it
// asks the user as many questions as the server asks at once, sixteen calls
// at once in each of its sessions, as many as one runs; then says so and
// keeps them waiting until it is signalled.
int askEveryQuestion(HTTPWorkerProcess& worker, ForkedChild& self) {
  HTTPTestClient opener("127.0.0.1", worker.port());
  std::vector<std::unique_ptr<HTTPTestClient>> asked;
  std::string session;
  for (size_t i = 0; i < kQuestionsAtOnce; ++i) {
    if (i % 16 == 0 && (session = worker.initialize(opener, "asker")).empty()) return 2;
    auto& client = asked.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
    client->send(worker.post(
        toolCall(static_cast<int>(i), "files_write", {{"path", fmt::format("~/asker-{}.txt", i)}, {"content", "x"}}).dump(),
        session));
  }
  self.signal();
  self.waitForSignal();
  return 0;
}

// The questions from `client` that wait in the mailbox.
std::vector<json> questionsFrom(const std::filesystem::path& mailbox, const std::string& client) {
  std::vector<json> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(mailbox, ignored)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    json question = json::parse(in, nullptr, false);
    if (question.is_object() && question.value("client", "") == client) found.push_back(std::move(question));
  }
  return found;
}

// Waits until `count` questions of `client` are in the mailbox of `home`, or
// `patience` has passed; the questions found. Each is announced on the
// worker's standard error, which is read meanwhile so that it never fills.
std::vector<json> awaitQuestionsOf(HTTPWorkerProcess& worker, const std::string& home, const std::string& client,
                                   size_t count, std::chrono::seconds patience = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    worker.process().stderrText();
    auto found = questionsFrom(std::filesystem::path(home) / ".nurlo/runtime/confirmations", client);
    if (found.size() >= count || std::chrono::steady_clock::now() >= until) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Calls that wait, from many sessions, each call on a connection of its own:
// none of them holds a thread another session's call needs.
TEST(HTTPHostileClients, CallsThatWaitInManySessionsLeaveAnotherSessionsCallUnqueued) {
  struct Case {
    std::string name;
    int sessions;
    std::string tool;
    std::function<json(int)> arguments;
    bool asks;  // each call waits for the user's answer
  };
  // Every call waits a minute, as a question does: far longer than the
  // calls take to be sent, however busy the machine.
  const Case cases[] = {
      {"Wait", 5, "Wait", [](int) { return json{{"seconds", 60}}; }, false},
      {"confirmations", 20, "files_write",
       [](int i) { return json{{"path", "~/note-" + std::to_string(i) + ".txt"}, {"content", "x"}}; }, true},
  };
  constexpr int kCallsPerSession = 16;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    // Prompt mode, and an application that could answer but does not: every
    // question waits its full minute.
    markAppRunning(home.path());
    HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();

    std::vector<std::unique_ptr<HTTPTestClient>> waiting;
    int id = 100;
    for (int s = 0; s < c.sessions; ++s) {
      HTTPTestClient opener("127.0.0.1", worker.port());
      std::string session = worker.initialize(opener, "waiter-" + std::to_string(s));
      ASSERT_FALSE(session.empty());
      for (int i = 0; i < kCallsPerSession; ++i, ++id) {
        auto& client = waiting.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
        client->send(worker.post(toolCall(id, c.tool, c.arguments(id)).dump(), session));
      }
    }
    // The questions in the mailbox show the calls waiting, as many as one
    // client may ask at once (the rest are answered busy); the Waits have
    // had a moment to reach the server.
    const size_t calls = c.asks ? std::min<size_t>(waiting.size(), kQuestionsAtOnce) : waiting.size();
    namespace fs = std::filesystem;
    const fs::path questions = fs::path(home.path()) / ".nurlo/runtime/confirmations";
    auto pendingQuestions = [&] {
      size_t count = 0;
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(questions, ignored)) count += entry.path().extension() == ".json";
      return count;
    };
    auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(c.asks ? 30 : 1);
    while (std::chrono::steady_clock::now() < settle && !(c.asks && pendingQuestions() == calls)) {
      worker.process().stderrText();  // each question is announced there: keep the pipe from filling
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // A client that comes now, its connection fresh, is answered while
    // every call that waits still waits.
    SessionClient patient(worker, "patient");
    ASSERT_FALSE(patient.id().empty());
    json info = patient.call("system_info", json::object());
    EXPECT_TRUE(info.contains("content")) << info << "\n" << worker.process().stderrText().substr(0, 2000);
    EXPECT_EQ(waitsEnded(waiting), 0u) << "calls that waited ended before another session's call was answered";
    if (c.asks) {
      EXPECT_EQ(pendingQuestions(), calls);
    }
  }
}

// Two long Waits from each of 999 sessions, each Wait on a connection of its
// own from 127.0.0.1, the address every client on this machine shares: once
// the places for calls that wait are all taken, one more Wait is answered at
// once that the server is busy, freeing its connection; no Wait holds a
// thread another call needs, and a new client from the same address is
// accepted and served at once.
TEST(HTTPHostileClients, ManySessionsOfWaitingCallsLeaveANewClientServed) {
  // Descriptors: ours, two thousand sockets and more, and the worker's (it raises its own
  // to the hard limit and keeps a thousand connections from one address
  // within half of them).
  if (auto refused = raiseDescriptorLimit(4500)) GTEST_SKIP() << *refused;
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();

  constexpr int kSessions = 999;
  // Waits as long as Wait allows, so that none has ended, giving its place
  // back, before the last session has sent its own on a slow machine.
  constexpr int kWait = 300;
  const auto began = std::chrono::steady_clock::now();
  auto opener = std::make_unique<HTTPTestClient>("127.0.0.1", worker.port());
  std::vector<std::string> sessions;
  std::vector<std::unique_ptr<HTTPTestClient>> waits;
  for (int s = 0; s < kSessions; ++s) {
    const auto asked = std::chrono::steady_clock::now();
    opener->send(worker.post(initializeRequest("waiter-" + std::to_string(s))));
    auto initialized = opener->readResponse(std::chrono::seconds(60));
    // Between two sessions it is idle, and may be closed to make room for
    // the Waits' connections once they pass this address's bound: a new one
    // asks again, and, refused while every connection is answered or has its
    // request unread, again after the moment it is told to wait.
    for (int again = 0; again < 30 && std::chrono::steady_clock::now() - asked < std::chrono::seconds(60) &&
                        (!initialized || initialized->status == 503);
         ++again) {
      if (initialized) std::this_thread::sleep_for(std::chrono::seconds(1));
      opener = std::make_unique<HTTPTestClient>("127.0.0.1", worker.port());
      opener->send(worker.post(initializeRequest("waiter-" + std::to_string(s))));
      initialized = opener->readResponse(std::chrono::seconds(60));
    }
    // What it got, when it got no session: the answer, or how long it
    // waited for one and whether the connection ended first.
    const auto waited = std::chrono::steady_clock::now() - asked;
    using std::chrono::duration_cast;
    ASSERT_TRUE(initialized) << fmt::format(
        "session {} of {}: no answer to its initialize; the {} after {} ms, {} s into the test",
        s, kSessions, waited < std::chrono::seconds(60) ? "connection ended" : "wait ran out",
        duration_cast<std::chrono::milliseconds>(waited).count(),
        duration_cast<std::chrono::seconds>(asked - began).count());
    ASSERT_EQ(initialized->status, 200) << "session " << s << ": " << initialized->body.substr(0, 300);
    sessions.push_back(initialized->header("MCP-Session-Id").value_or(""));
    ASSERT_FALSE(sessions.back().empty()) << "session " << s << ": " << initialized->body.substr(0, 300);
    for (int id : {2 * s, 2 * s + 1}) {
      auto& client = waits.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
      ASSERT_TRUE(client->connected()) << s;
      client->send(worker.post(toolCall(id, "Wait", {{"seconds", kWait}}).dump(), sessions.back()));
    }
  }

  // A Wait taken in goes on waiting; the next one, from the next session,
  // is tried until the places are all taken.
  std::string busy;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (size_t s = 0; s < 200 && busy.empty() && std::chrono::steady_clock::now() < deadline; ++s) {
    HTTPTestClient probe("127.0.0.1", worker.port());
    probe.send(worker.post(toolCall(7, "Wait", {{"seconds", kWait}}).dump(), sessions[s]));
    auto answer = probe.readResponse(std::chrono::seconds(2));
    if (!answer) continue;
    EXPECT_EQ(answer->status, 200) << answer->body.substr(0, 300);
    busy = answer->body;
    break;
  }
  EXPECT_NE(busy.find("The server is busy"), std::string::npos)
      << busy.substr(0, 300) << " (the waits were sent and probed within "
      << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count()
      << " s of " << kWait << ")";

  HTTPTestClient newcomer("127.0.0.1", worker.port());
  newcomer.send(worker.post(initializeRequest("newcomer")));
  auto initialized = newcomer.readResponse();
  ASSERT_TRUE(initialized) << "a new client was turned away without an answer";
  ASSERT_EQ(initialized->status, 200) << initialized->body;
  std::string fresh = initialized->header("MCP-Session-Id").value_or("");
  ASSERT_FALSE(fresh.empty());
  auto info = newcomer.exchange(worker.post(toolCall(7, "system_info", json::object()).dump(), fresh));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  EXPECT_TRUE(info->json().contains("result")) << info->body.substr(0, 300);
  EXPECT_EQ(waitsEnded(waits), 0u) << "Waits ended before the new client's call was answered";
}

// A Wait refused because every place to wait is taken never began: over
// each transport it is answered as the server's other busy refusals are
// (-32000, the server's words), never as a tool that ran and failed, and its
// audit line records no error and no act.
TEST(HTTPHostileClients, ACallRefusedBusyBeforeItBeganIsNoFailureOfTheTool) {
  if (auto refused = raiseDescriptorLimit(1200)) GTEST_SKIP() << *refused;
  struct Case {
    const char* transport;
    // Fills the waits of `home`'s worker and sends one more; its answer.
    std::function<json(const std::string& home)> refusal;
  };
  const Case cases[] = {
      {"stdio: the process's 1024",
       [](const std::string& home) {
         // One session makes every call: its action budget holds none back.
         std::filesystem::create_directories(home + "/.nurlo");
         std::ofstream(home + "/.nurlo/config.json") << R"({"policy":{"max_actions_per_session":0}})";
         NurloProcess worker({.home = home});
         worker.sendLine(initializeRequest("waiter", 0));
         if (!worker.readMessage(std::chrono::seconds(60))) return json();
         // Those past the 1024 are refused, whichever of them come last.
         for (int id = 1; id <= 1040; ++id) worker.send(toolCall(id, "Wait", {{"seconds", 240}}));
         auto message = worker.readMessage(std::chrono::seconds(120));
         worker.closeStdin();
         worker.wait(std::chrono::seconds(60));
         return message.value_or(json());
       }},
      {"HTTP: one client's 512 of its address",
       [](const std::string& home) {
         HTTPWorkerProcess worker({}, "http", {{"HOME", home}});
         HTTPTestClient opener("127.0.0.1", worker.port());
         std::vector<std::unique_ptr<HTTPTestClient>> held;
         int id = 0;
         auto wait = [&](const std::string& session) -> HTTPTestClient& {
           auto& client = held.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
           client->send(worker.post(toolCall(++id, "Wait", {{"seconds", 240}}).dump(), session));
           return *client;
         };
         for (int s = 0; s < 32; ++s) {
           const std::string session = worker.initialize(opener, "holder");
           for (int i = 0; i < 16; ++i) wait(session);
         }
         // A probe taken in before the last of the Waits keeps waiting too.
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         while (std::chrono::steady_clock::now() < deadline) {
           auto answer = wait(worker.initialize(opener, "holder-probe")).readResponse(std::chrono::seconds(10));
           if (!answer) continue;
           // Its audit line is written after its answer.
           for (int tries = 0; tries < 100 && auditLines(home).empty(); ++tries) {
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
           }
           return answer->json();
         }
         return json();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transport);
    TempDir home;
    const json answer = c.refusal(home.path());
    if (!answer.contains("error")) {
      ADD_FAILURE() << "not answered as the server's refusal: " << answer.dump().substr(0, 400);
      continue;
    }
    EXPECT_EQ(answer["error"]["code"], -32000);
    const std::string words = answer["error"].value("message", "");
    EXPECT_TRUE(words.starts_with("The server is busy: ")) << words;
    EXPECT_NE(words.find("Nothing was done"), std::string::npos) << words;
    const auto lines = auditLines(home.path());
    auto refused = std::find_if(lines.begin(), lines.end(), [](const json& line) {
      return line.value("result", "").find("The server is busy: ") != std::string::npos;
    });
    if (refused == lines.end()) {
      ADD_FAILURE() << "no audit line of the refusal";
      continue;
    }
    const json& line = *refused;
    EXPECT_EQ(line.value("tool", ""), "Wait");
    std::string recorded = line.value("result", "");
    if (recorded.ends_with("\u2026")) recorded.resize(recorded.size() - std::string("\u2026").size());
    EXPECT_TRUE(words.starts_with(recorded) && !recorded.empty()) << recorded;
    EXPECT_FALSE(line.value("error", false)) << line.dump();
    EXPECT_TRUE(line.value("unchanged", false)) << line.dump();
    // Refused by no policy, and never run.
    EXPECT_EQ(line.value("policy", ""), "allow") << line.dump();
    EXPECT_EQ(activityWord(line), "Not run") << line.dump();
  }
}

// Another client on this machine, in a process of its own, holds every
// place its address has for calls that wait: 32 sessions of 16 long Waits,
// under prompt with an application answering. A call that needs the user's
// answer is still asked, as questions are bounded apart from Waits, and a
// Wait of a client that holds none is still taken in.
TEST(HTTPHostileClients, OneLocalClientsWaitsLeaveAnothersQuestionsAndWaits) {
  // Descriptors for the other client's 512 connections and more, and the worker's.
  if (auto refused = raiseDescriptorLimit(1200)) GTEST_SKIP() << *refused;
  TempDir home;
  markAppRunning(home.path());  // the test answers the questions
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();

  // The other client: its Waits, then one more to see the address's places
  // all taken (answered at once that the server is busy).
  WaitHolder holder(worker, {"127.0.0.1"});
  ASSERT_TRUE(holder.ready()) << "the other client's Waits never filled its address's places: " << holder.release();

  SessionClient asker(worker, "asker");
  ASSERT_FALSE(asker.id().empty());
  asker.startCall("files_write", {{"path", "~/asked.txt"}, {"content", "answered"}});
  json asked = answerNextQuestion(home.path(), "allowOnce");
  json written = asker.awaitResult();
  EXPECT_TRUE(asked.is_object()) << "no question reached the user; the call answered: " << sentenceOf(written);
  EXPECT_FALSE(written.value("isError", true)) << written;
  std::ifstream landed(home.file("asked.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(landed), {}), "answered");

  json waited = asker.call("Wait", {{"seconds", 1}});
  EXPECT_EQ(sentenceOf(waited), "Waited 1.0s") << waited;
  EXPECT_EQ(holder.release(), 0);
}

// Another client on this machine, in a process of its own, keeps a search
// of the whole home folder in flight in each of 300 sessions. Its searches
// take their turns as one client's, and at most a part of the threads
// between them, so this client's cheap call and small read are answered
// beside them. How long they took is recorded with the test's figures;
// bench/local_clients_bench holds that time to its target: a bound here
// failed on a loaded machine.
TEST(HTTPHostileClients, OneLocalClientsLongCallsLeaveAnothersCallsQuick) {
  // Descriptors for the other client's 300 connections and more, and the worker's.
  if (auto refused = raiseDescriptorLimit(1200)) GTEST_SKIP() << *refused;
  TempDir home;
  // 20,000 files: searched from 300 sessions at once, they keep every thread busy for many seconds.
  namespace fs = std::filesystem;
  for (int folder = 0; folder < 100; ++folder) {
    fs::path inside = fs::path(home.path()) / "work" / ("folder-" + std::to_string(folder));
    fs::create_directories(inside);
    for (int file = 0; file < 200; ++file) std::ofstream(inside / ("file-" + std::to_string(file) + ".txt")) << "x";
  }
  std::ofstream(home.file("small.txt")) << "small";
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();

  constexpr int kSessions = 300;
  ForkedChild searcher([&](ForkedChild& self) {
    HTTPTestClient opener("127.0.0.1", worker.port());
    std::vector<std::unique_ptr<HTTPTestClient>> searches;
    for (int s = 0; s < kSessions; ++s) {
      std::string session = worker.initialize(opener, "searcher-" + std::to_string(s));
      if (session.empty()) return 2;
      auto& client = searches.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
      client->send(worker.post(toolCall(s, "files_search", {{"path", "~"}, {"query", "nowhere"}}).dump(), session));
    }
    self.signal();
    self.waitForSignal();  // keep them in flight until the other client is done
    return 0;
  });
  ASSERT_TRUE(searcher.waitForSignal()) << searcher.join();
  // The searches have reached the server and taken their threads.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  SessionClient caller(worker, "caller");
  ASSERT_FALSE(caller.id().empty());
  struct Case {
    std::string tool;
    json arguments;
  };
  const Case cases[] = {
      {"system_info", json::object()},
      {"files_read", {{"path", "~/small.txt"}}},
  };
  std::string figures;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    auto start = std::chrono::steady_clock::now();
    json result = caller.call(c.tool, c.arguments);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.contains("content") && !result.value("isError", false))
        << (result.is_null() ? "no answer within 20 s" : result.dump());
    figures += c.tool + " " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
               " ms; ";
  }
  RecordProperty("figures", figures);
  searcher.signal();
  EXPECT_EQ(searcher.join(), 0);
}

// A client keeps calls that walk a tree at work, waiting for a thread and
// queued behind its sessions' own, then leaves each way a client can: nobody
// is owed what the calls not yet begun would do, so they never begin (and
// are recorded as never run); only those already walking go on.
TEST(HTTPHostileClients, CallsWhoseClientLeftBeforeTheyBeganNeverRun) {
  if (auto refused = raiseDescriptorLimit(1200)) GTEST_SKIP() << *refused;
  TempDir home;
  namespace fs = std::filesystem;
  // Small enough for the walks to end within seconds on a loaded machine,
  // large enough that they end well after the client is gone.
  for (int folder = 0; folder < 3; ++folder) {
    fs::path inside = fs::path(home.path()) / "work" / ("folder-" + std::to_string(folder));
    fs::create_directories(inside);
    for (int file = 0; file < 200; ++file) std::ofstream(inside / ("file-" + std::to_string(file) + ".txt")) << "x";
  }
  // 16 of each session's calls at work (a thread for at most 16 walks at a
  // time, the rest waiting for one) and 16 queued behind them.
  constexpr int kSessions = 8;
  constexpr int kCallsEach = 32;
  // The walks running as the client leaves finish: at most one per thread
  // that walks, and those a thread took up before the server had read every
  // connection's end, a window the thread sanitizer's build widens as it
  // slows the reading.
  constexpr size_t kMostRunOnAfterLeaving = 16 + 4 * kInstrumentedSlowdown;
  struct Case {
    const char* leaving;
    // Done in the client's process; empty: the process is killed.
    std::function<void(std::vector<std::unique_ptr<HTTPTestClient>>&, const std::vector<std::string>&, int)> leave;
  };
  const Case cases[] = {
      {"killed", {}},
      {"shut the sending side of each connection",
       [](auto& calls, const auto&, int) {
         for (auto& call : calls) call->shutSending();
       }},
      {"ended its sessions",
       [](auto&, const auto& sessions, int port) {
         for (const auto& session : sessions) {
           HTTPTestClient ender("127.0.0.1", port);
           ender.exchange({"DELETE", "/mcp", {{"Host", "127.0.0.1:" + std::to_string(port)}, {"MCP-Session-Id", session}}, ""});
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaving);
    const size_t linesBefore = auditLines(home.path()).size();
    HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}});
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    ForkedChild searcher([&](ForkedChild& self) {
      HTTPTestClient opener("127.0.0.1", worker.port());
      std::vector<std::string> sessions;
      std::vector<std::unique_ptr<HTTPTestClient>> calls;
      for (int s = 0; s < kSessions; ++s) {
        sessions.push_back(worker.initialize(opener, "searcher-" + std::to_string(s)));
        if (sessions.back().empty()) return 2;
        for (int i = 0; i < kCallsEach; ++i) {
          auto& client = calls.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
          client->send(worker.post(toolCall(i, "files_search", {{"path", "~"}, {"query", "nowhere"}}).dump(), sessions.back()));
        }
      }
      self.signal();
      self.waitForSignal();
      if (c.leave) c.leave(calls, sessions, worker.port());
      self.signal();
      self.waitForSignal();  // still here, reading nothing
      return 0;
    });
    ASSERT_TRUE(searcher.waitForSignal()) << searcher.join();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // read, and the first walks begun

    // Those that walked, or those recorded as never run.
    const auto searches = [&](bool ran) {
      const auto lines = auditLines(home.path());
      return static_cast<size_t>(std::count_if(lines.begin() + static_cast<long>(linesBefore), lines.end(), [&](const json& line) {
        if (line.value("tool", "") != "files_search") return false;
        const bool notRun = line.value("notRun", false);
        return ran ? !notRun && !line.value("error", false) : notRun;
      }));
    };
    if (c.leave) {
      searcher.signal();
      ASSERT_TRUE(searcher.waitForSignal());
    } else {
      ::kill(searcher.pid(), SIGKILL);
      searcher.join();
    }
    // Counted from when it has left: while its sessions are ended one by one
    // (slowly, on a loaded machine), those not yet ended rightly go on.
    const size_t ranBefore = searches(true);
    // Until the worker rests: less than a tenth of a core over 2 seconds.
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (long ticks = cpuTicks(worker.process().pid()); std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const long now = cpuTicks(worker.process().pid());
      if (now - ticks < perSecond / 5) break;
      ticks = now;
    }
    const size_t ran = searches(true);
    EXPECT_LE(ran - ranBefore, kMostRunOnAfterLeaving) << ranBefore << " had run before it left";
    EXPECT_GT(searches(false), 0u) << "none recorded as never run";
    if (c.leave) searcher.signal();
  }
}

// ---- clients on this machine that hold many descriptors -------------------

// What the host allows a process here, nearly: browsers, editors and
// language servers, the very processes that are MCP clients, commonly hold
// thousands.
constexpr int kHeldDescriptors = 19'000;

// A client on this machine, in a process of its own, holding `descriptors`
// open, connecting once or, with `every`, again and again at that pace until
// it is ended; each connection is answered before it closes, so the server
// has taken it in. Ready once it holds them all and its first answer has come.
class DescriptorHolder {
 public:
  DescriptorHolder(int port, int descriptors, std::optional<std::chrono::milliseconds> every)
      : child_([port, descriptors, every](ForkedChild& self) {
          int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
          for (int i = 1; i < descriptors; ++i) {
            if (::fcntl(held, F_DUPFD_CLOEXEC, 0) < 0) return 2;
          }
          auto answered = [port](HTTPTestClient& client) {
            return client.exchange({"GET", "/elsewhere", {{"Host", "127.0.0.1:" + std::to_string(port)}}, ""})
                .has_value();
          };
          HTTPTestClient first("127.0.0.1", port);
          if (!answered(first)) return 3;
          self.signal();
          if (!every) {
            self.waitForSignal();
            return 0;
          }
          for (;;) {
            std::this_thread::sleep_for(*every);
            HTTPTestClient again("127.0.0.1", port);
            answered(again);
          }
        }) {}

  bool ready() { return child_.waitForSignal(); }

 private:
  ForkedChild child_;
};

template <typename Duration>
double medianMilliseconds(std::vector<Duration> samples) {
  std::sort(samples.begin(), samples.end());
  return std::chrono::duration<double, std::milli>(samples[samples.size() / 2]).count();
}

// `calls` timed in turn, one on a connection kept open and one on a new
// connection each time: the medians of each, in milliseconds.
std::pair<double, double> keptAndNewConnections(int port, int calls,
                                                const std::function<std::optional<HTTPTestResponse>(HTTPTestClient&)>& call) {
  std::vector<std::chrono::steady_clock::duration> kept, fresh;
  HTTPTestClient keptClient("127.0.0.1", port);
  for (int i = 0; i < calls; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto answer = call(keptClient);
    kept.push_back(answer ? std::chrono::steady_clock::now() - start : std::chrono::hours(1));
    start = std::chrono::steady_clock::now();
    HTTPTestClient freshClient("127.0.0.1", port);
    answer = call(freshClient);
    fresh.push_back(answer ? std::chrono::steady_clock::now() - start : std::chrono::hours(1));
  }
  return {medianMilliseconds(kept), medianMilliseconds(fresh)};
}

// Eight clients on this machine each hold 19,000 descriptors and open a
// connection every 50 ms: telling clients apart costs a new connection of
// another client next to nothing, as much as the same call on a connection
// kept open.
TEST(HTTPHostileClients, ClientsHoldingManyDescriptorsLeaveANewConnectionQuick) {
  if (auto refused = raiseDescriptorLimit(kHeldDescriptors + 200)) GTEST_SKIP() << *refused;
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  std::vector<std::unique_ptr<DescriptorHolder>> holders;
  for (int i = 0; i < 8; ++i) {
    holders.push_back(std::make_unique<DescriptorHolder>(worker.port(), kHeldDescriptors, std::chrono::milliseconds(50)));
  }
  for (auto& holder : holders) ASSERT_TRUE(holder->ready());

  int id = 100;
  auto [kept, fresh] = keptAndNewConnections(worker.port(), 15, [&](HTTPTestClient& client) {
    auto answer = client.exchange(worker.post(initializeRequest("newcomer", ++id)));
    return answer && answer->status == 200 ? answer : std::nullopt;
  });
  EXPECT_LT(fresh, 10 * kept) << "initialize took " << fresh << " ms on a new connection, " << kept
                              << " ms on a kept one (medians)";
}

// Sixteen clients on this machine that connected once hold 19,000
// descriptors each, and one more keeps 64 questions waiting for the user:
// another client is no client of theirs, so its own question reaches the
// user; and while one more client opens and closes connections without
// rest, its calls on new connections are answered as quickly as on a kept one.
TEST(HTTPHostileClients, ClientsHoldingManyDescriptorsShareNothingWithAnother) {
  if (auto refused = raiseDescriptorLimit(kHeldDescriptors + 200)) GTEST_SKIP() << *refused;
  TempDir home;
  // Prompt mode, and an application that could answer but does not: the
  // questions wait until this test answers them.
  markAppRunning(home.path());
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  std::vector<std::unique_ptr<DescriptorHolder>> holders;
  for (int i = 0; i < 16; ++i) {
    holders.push_back(std::make_unique<DescriptorHolder>(worker.port(), kHeldDescriptors, std::nullopt));
  }
  for (auto& holder : holders) ASSERT_TRUE(holder->ready());

  ForkedChild asker([&](ForkedChild& self) { return askEveryQuestion(worker, self); });
  ASSERT_TRUE(asker.waitForSignal());
  ASSERT_EQ(awaitQuestionsOf(worker, home.path(), "asker", kQuestionsAtOnce).size(), kQuestionsAtOnce);

  SessionClient victim(worker, "victim");
  ASSERT_FALSE(victim.id().empty());
  victim.startCall("files_write", {{"path", "~/victim.txt"}, {"content", "mine"}});
  auto mine = awaitQuestionsOf(worker, home.path(), "victim", 1, std::chrono::seconds(20));
  if (mine.empty()) {
    ADD_FAILURE() << "no question reached the user; the call answered: " << sentenceOf(victim.awaitResult());
  } else {
    answerQuestion(home.path(), mine.front(), "allowOnce");
    EXPECT_FALSE(victim.awaitResult().value("isError", true));
  }

  DescriptorHolder opener(worker.port(), 16, std::chrono::milliseconds(0));
  ASSERT_TRUE(opener.ready());
  int id = 100;
  auto [kept, fresh] = keptAndNewConnections(worker.port(), 15, [&](HTTPTestClient& client) {
    auto answer = client.exchange(worker.post(toolCall(++id, "system_info", json::object()).dump(), victim.id()));
    return answer && answer->status == 200 && answer->json().contains("result") ? answer : std::nullopt;
  });
  EXPECT_LT(fresh, 10 * kept) << "system_info took " << fresh << " ms on a new connection, " << kept
                              << " ms on a kept one (medians)";
  asker.signal();
  EXPECT_EQ(asker.join(), 0);
}

// Arguments of many small members: their value takes many times the text.
std::string largeWait(int id) {
  std::string members;
  for (int i = 0; i < 250'000; ++i) members += fmt::format(R"(,"k{}":"v")", i);
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"Wait",)"
                     R"("arguments":{{"seconds":2{}}}}}}})",
                     id, members);
}

// The bound is 512 MB at the peak for the release build, which idles at about
// 6 MB and peaks near 400 MB through three such floods (burst_memory_bench
// measures it). Under the address sanitizer the server idles at about 150 MB
// (shadow memory and the sanitizer's own tables), which the release build does
// not have, so the sanitizer build's growth from its idle size is held to
// 512 MB less a generous 16 MB for the release build's idle size.
TEST(HTTPHostileClients, LargeCallsThatWaitAreBoundedInMemory) {
  // No allocator quarantine under the address sanitizer: the resident size
  // shows what the server holds, not what it freed.
  std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") + std::string(":") : "";
  HTTPWorkerProcess worker({}, "http", {{"ASAN_OPTIONS", sanitizer + "quarantine_size_mb=0"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  constexpr int kSessions = 4, kCallsPerSession = 16;
  std::vector<std::string> sessions;
  for (int s = 0; s < kSessions; ++s) {
    HTTPTestClient opener("127.0.0.1", worker.port());
    sessions.push_back(worker.initialize(opener, "large-" + std::to_string(s)));
    ASSERT_FALSE(sessions.back().empty());
  }
  [[maybe_unused]] const long idle = statusKiB(worker.process().pid(), "VmHWM");
  const std::string body = largeWait(7);
  ASSERT_GT(body.size(), 3'300'000u);
  ASSERT_LT(body.size(), 4u * 1024 * 1024);

  std::vector<std::unique_ptr<HTTPTestClient>> calls;
  for (int i = 0; i < kCallsPerSession; ++i) {
    for (const auto& session : sessions) {
      auto& client = calls.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
      client->send(worker.post(body, session));
    }
  }
  int results = 0, busy = 0;
  for (auto& client : calls) {
    auto response = client->readResponse(std::chrono::seconds(120));
    ASSERT_TRUE(response) << "a call got no answer";
    json answer = json::parse(response->body, nullptr, false);
    if (response->status == 200 && answer.contains("result")) {
      ++results;
    } else {
      std::string message = answer.is_object() && answer.contains("error") ? answer["error"].value("message", "") : "";
      EXPECT_NE(message.find("Session busy"), std::string::npos) << response->status << " " << response->body;
      ++busy;
    }
  }
  EXPECT_GE(results, 1);
#if !defined(__SANITIZE_THREAD__)
  // Not under the thread sanitizer: it keeps several bytes of shadow for
  // each byte the server touched, freed or not (its memory profile shows
  // the heap at about 130 MB and the shadow at 700 MB under this flood), so
  // the resident size says nothing of what the server holds.
  long peak = statusKiB(worker.process().pid(), "VmHWM");
  EXPECT_LT(peak - idle, (512 - 16) * 1024)
      << "kB grown from " << idle << " kB; " << results << " calls ran, " << busy << " were refused";
#endif

  // Once answered, the calls hold nothing: each session takes a megabyte again.
  const std::string padding(1024 * 1024, 'p');
  for (const auto& session : sessions) {
    HTTPTestClient client("127.0.0.1", worker.port());
    auto response = client.exchange(worker.post(toolCall(9, "Wait", {{"seconds", 0}, {"note", padding}}).dump(), session));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200) << response->body;
    EXPECT_TRUE(response->json().contains("result")) << response->body.substr(0, 300);
  }
}

// A client that fills the session table does not lock everyone out: the
// session idle longest makes room, one with a call in flight never does.
TEST(HTTPHostileClients, AFullSessionTableEndsTheSessionIdleLongest) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient client("127.0.0.1", worker.port());
  std::string working = worker.initialize(client, "working");
  ASSERT_FALSE(working.empty());
  HTTPTestClient waiter("127.0.0.1", worker.port());
  waiter.send(worker.post(toolCall(5, "Wait", {{"seconds", 120}}).dump(), working));
  // Seen in flight before anything newer comes: it is the session idle longest.
  auto readSession = [&] {
    json read = {{"jsonrpc", "2.0"}, {"id", 6}, {"method", "resources/read"}, {"params", {{"uri", "nurlo://session"}}}};
    auto response = client.exchange(worker.post(read.dump(), working));
    return response && response->status == 200 ? response->json()["result"]["contents"][0].value("text", "") : "";
  };
  for (int i = 0; i < 500 && readSession().find("tool=Wait") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(readSession().find("tool=Wait"), std::string::npos);
  std::string idle = worker.initialize(client, "idle");
  ASSERT_FALSE(idle.empty());
  for (int i = 2; i < 1000; ++i) ASSERT_FALSE(worker.initialize(client, "filler").empty()) << i;

  std::string latecomer = worker.initialize(client, "latecomer");
  EXPECT_FALSE(latecomer.empty());
  auto ended = client.exchange(worker.post(kToolsList, idle));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 404);
  if (ended->status == 404) {
    EXPECT_EQ(ended->errorMessage(), "Invalid Request: Session not found or expired.");
  }
  for (const auto& live : {working, latecomer}) {
    auto tools = client.exchange(worker.post(kToolsList, live));
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->status, 200);
  }
}

// A table full of sessions that have each made one call, however lately, still
// takes a new client in, ending the one used least recently; and a flood of
// new sessions makes room with sessions that never made a call: one with its
// event stream open and one that has just made a call keep being served.
TEST(HTTPHostileClients, AFloodOfNewSessionsEndsNoSessionInUse) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient client("127.0.0.1", worker.port());
  std::string streaming = worker.initialize(client, "streaming");
  ASSERT_FALSE(streaming.empty());
  HTTPTestClient stream("127.0.0.1", worker.port());
  stream.send({"GET", "/mcp",
               {{"Host", "127.0.0.1:" + std::to_string(worker.port())},
                {"Accept", "text/event-stream"},
                {"MCP-Session-Id", streaming}},
               ""});
  auto head = stream.readHead();
  ASSERT_TRUE(head);
  ASSERT_EQ(head->status, 200);
  std::vector<std::string> callers;
  for (int i = 0; i < 998; ++i) {
    callers.push_back(worker.initialize(client, "caller"));
    ASSERT_FALSE(callers.back().empty()) << i;
    auto info = client.exchange(worker.post(toolCall(7, "system_info", json::object()).dump(), callers.back()));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->status, 200) << i;
  }
  std::string calling = worker.initialize(client, "calling");
  ASSERT_FALSE(calling.empty());
  auto called = client.exchange(worker.post(kToolsList, calling));
  ASSERT_TRUE(called);
  ASSERT_EQ(called->status, 200);

  // The table is full of sessions that have all made a call.
  HTTPTestClient restarted("127.0.0.1", worker.port());
  auto admitted = restarted.exchange(worker.post(initializeRequest("restarted")));
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->status, 200) << admitted->body;
  auto ended = client.exchange(worker.post(kPing, callers.front()));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 404) << ended->body;

  // Past the bound each newcomer ends one of the flood's own sessions.
  HTTPTestClient flooding("127.0.0.1", worker.port());
  int flooded = 0;
  for (int i = 0; i < 1000; ++i) flooded += !worker.initialize(flooding, "flood").empty();
  EXPECT_EQ(flooded, 1000);
  // On a connection of its own: a loaded machine may take the flood longer
  // than the 30 seconds a connection may idle between requests.
  HTTPTestClient after("127.0.0.1", worker.port());
  for (const auto& live : {streaming, calling}) {
    auto pinged = after.exchange(worker.post(kPing, live));
    ASSERT_TRUE(pinged);
    EXPECT_EQ(pinged->status, 200) << pinged->body;
  }
}

// ---- one local client's share, whatever address or moment it comes by -------

// An IPv4 address of this machine's own besides the loopback ones (eth0's),
// which a client may bind before connecting to 127.0.0.1; none when it has
// no other.
std::optional<std::string> ownOtherAddress() {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* one = all; one && !found; one = one->ifa_next) {
    if (!one->ifa_addr || one->ifa_addr->sa_family != AF_INET || !(one->ifa_flags & IFF_UP)) continue;
    if (one->ifa_flags & IFF_LOOPBACK) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(one->ifa_addr)->sin_addr, text, sizeof text);
    found = text;
  }
  ::freeifaddrs(all);
  return found;
}

// One process holds 512 Waits from 127.0.0.1 and 512 more from the machine's
// own other address: a client however it binds is this machine's, one
// client among the others here, so another client's Wait still runs.
TEST(HTTPHostileClients, OneLocalClientsWaitsFromEveryAddressOfThisMachineLeaveAnothersWait) {
  auto other = ownOtherAddress();
  if (!other) GTEST_SKIP() << "this machine has no IPv4 address besides the loopback ones";
  // Descriptors for the other client's 1,024 connections and more, and the worker's.
  if (auto refused = raiseDescriptorLimit(2500)) GTEST_SKIP() << *refused;
  TempDir home;
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  WaitHolder holder(worker, {"127.0.0.1", *other});
  ASSERT_TRUE(holder.ready()) << "the other client's Waits never filled their places: " << holder.release();

  SessionClient waiter(worker, "waiter");
  ASSERT_FALSE(waiter.id().empty());
  json waited = waiter.call("Wait", {{"seconds", 1}});
  EXPECT_EQ(sentenceOf(waited), "Waited 1.0s") << waited;
  EXPECT_EQ(holder.release(), 0);
}

// The connections waiting on 127.0.0.1's port `port` for the worker to take
// them in (its listening socket's queue).
size_t acceptQueueOf(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  const std::string listening = fmt::format("0100007F:{:04X}", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (local == listening && state == "0A") return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return 0;
}

// Sends `calls`, each on a connection that its client on this machine closes
// before the worker takes it in: while the worker is stopped, each connects
// from `from`, sends its call (`perSession` to a session, by default as many
// as one runs at once) and more bytes behind it than the worker reads ahead,
// and closes, so the worker never reads its close. In turns of 200, fewer
// than the worker's listening backlog, each taken in before the next. The
// connections that could not be made or sent in full.
int sendOnConnectionsClosedBeforeTakenIn(HTTPWorkerProcess& worker, const std::string& from,
                                         const std::vector<json>& calls, size_t perSession = 16) {
  std::vector<std::string> sessions;
  {
    HTTPTestClient opener("127.0.0.1", worker.port());
    for (size_t i = 0; i < calls.size(); i += perSession) sessions.push_back(worker.initialize(opener, "closer"));
  }
  // More than the 256 KiB the worker reads ahead of a request being answered.
  const std::string behind(320 * 1024, 'x');
  int failed = 0;
  for (size_t first = 0; first < calls.size(); first += 200) {
    ::kill(worker.process().pid(), SIGSTOP);
    for (size_t i = first; i < std::min(calls.size(), first + 200); ++i) {
      HTTPTestClient client("127.0.0.1", worker.port(), std::nullopt, from);
      const std::string& session = sessions[i / perSession];
      const std::string bytes = requestText(worker.post(calls[i].dump(), session)) + behind;
      failed += !client.connected() || session.empty() || client.sendAndClose(bytes) < bytes.size();
    }
    ::kill(worker.process().pid(), SIGCONT);
    while (acceptQueueOf(worker.port()) > 0) {
      worker.process().stderrText();  // questions and refusals are told there: keep the pipe from filling
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return failed;
}

// One process on this machine holds the 512 Waits of this machine and
// another its 64 questions; then hundreds of connections are closed by their
// client before the server takes them in, each with a Wait or an asked call
// and its close held back behind bytes the server never reads, the kernel
// naming no socket at their other end. They are nobody's, from 127.0.0.1 or
// the machine's own address alike: three clients that come next, each a
// process of its own, start a session, have their question reach the user
// and their Wait run.
TEST(HTTPHostileClients, ConnectionsClosedBeforeTheServerTakesThemInAreNobodys) {
  if (auto refused = raiseDescriptorLimit(2500)) GTEST_SKIP() << *refused;
  std::vector<std::pair<std::string, std::string>> cases = {{"from 127.0.0.1", "127.0.0.1"}};
  if (auto own = ownOtherAddress()) cases.emplace_back("from the machine's own address", *own);
  // Enough to take every place for calls that wait, and every question the
  // process asks at once, were each such connection a client of its own or
  // its address one with a share.
  std::vector<json> calls;
  for (int i = 0; i < 528; ++i) calls.push_back(toolCall(i, "Wait", {{"seconds", 300}}));
  for (int i = 0; i < 208; ++i) {
    calls.push_back(toolCall(1000 + i, "files_write", {{"path", fmt::format("~/closed-{}.txt", i)}, {"content", "x"}}));
  }
  for (const auto& [name, from] : cases) {
    SCOPED_TRACE(name);
    TempDir home;
    markAppRunning(home.path());  // the test answers the questions
    HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    ForkedChild asker([&](ForkedChild& self) { return askEveryQuestion(worker, self); });
    ASSERT_TRUE(asker.waitForSignal());
    ASSERT_EQ(awaitQuestionsOf(worker, home.path(), "asker", kQuestionsAtOnce).size(), kQuestionsAtOnce);
    WaitHolder holder(worker, {"127.0.0.1"});
    ASSERT_TRUE(holder.ready()) << "the other client's Waits never filled its address's places: " << holder.release();
    EXPECT_EQ(sendOnConnectionsClosedBeforeTakenIn(worker, from, calls), 0);

    for (int n = 1; n <= 3; ++n) {
      const std::string client = fmt::format("newcomer-{}", n);
      const std::string answers = home.file(client + "-answers.txt");
      ForkedChild newcomer([&](ForkedChild& self) {
        self.closeInheritedDescriptors();
        SessionClient session(worker, client);
        if (session.id().empty()) {
          std::ofstream(answers) << "no session";
          return 2;
        }
        json written = session.call("files_write", {{"path", "~/" + client + ".txt"}, {"content", "mine"}});
        json waited = session.call("Wait", {{"seconds", 1}});
        std::ofstream(answers) << "files_write: " << sentenceOf(written) << "\nWait: " << sentenceOf(waited);
        return !written.value("isError", true) && sentenceOf(waited) == "Waited 1.0s" ? 0 : 3;
      });
      auto asked = awaitQuestionsOf(worker, home.path(), client, 1, std::chrono::seconds(20));
      if (!asked.empty()) answerQuestion(home.path(), asked.front(), "allowOnce");
      const int status = newcomer.join();
      std::ifstream said(answers);
      const std::string told(std::istreambuf_iterator<char>(said), {});
      EXPECT_FALSE(asked.empty()) << client << ": no question reached the user; answered " << told;
      EXPECT_EQ(status, 0) << client << ": " << told;
      std::ifstream landed(home.file(client + ".txt"));
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(landed), {}), "mine") << client;
    }
    EXPECT_EQ(holder.release(), 0);
    asker.signal();
    EXPECT_EQ(asker.join(), 0);
  }
}

// A client on this machine, as the body of a process of its own: it starts
// `count` Waits, each on a connection of its own followed by `behind` more
// bytes, then probes until a Wait more is refused (a probe taken in before
// the last of them keeps waiting too), and says so. Then it keeps them until
// it is signalled, or, when it `leaves`, closes every connection and ends.
int holdWaits(HTTPWorkerProcess& worker, ForkedChild& self, int count, size_t behind, bool leaves) {
  self.closeInheritedDescriptors();
  HTTPTestClient opener("127.0.0.1", worker.port());
  const std::string bytes(behind, 'x');
  std::vector<OwnedFd> sockets;
  std::string session;
  for (int i = 0; i < count; ++i) {
    if (i % 16 == 0 && (session = worker.initialize(opener, "holder")).empty()) return 2;
    const int fd = sockets.emplace_back(connectRaw(worker.port())).get();
    if (fd < 0) return 3;
    const std::string sent = requestText(worker.post(toolCall(i, "Wait", {{"seconds", 300}}).dump(), session)) + bytes;
    const int room = static_cast<int>(sent.size() + 65536);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    for (size_t put = 0; put < sent.size();) {
      const ssize_t n = ::send(fd, sent.data() + put, sent.size() - put, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) break;
      put += static_cast<size_t>(n);
    }
  }
  std::vector<std::unique_ptr<HTTPTestClient>> probes;
  for (bool full = false; !full;) {
    if (probes.size() > 16) return 4;
    auto& probe = probes.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
    probe->send(worker.post(toolCall(999, "Wait", {{"seconds", 300}}).dump(), worker.initialize(opener, "holder")));
    auto answer = probe->readResponse(std::chrono::seconds(5));
    full = answer && answer->body.find("The server is busy") != std::string::npos;
  }
  if (leaves) return 0;  // every connection closes as it ends
  self.signal();
  self.waitForSignal();
  return 0;
}

// The worker's connections on 127.0.0.1's port `port` not yet closed on its
// side (connected, or closed by their client only), by their client's end.
// The kernel's table is read in pieces, each going on from where the last
// left off: while connections anywhere on the machine come and go, a piece
// may show a connection the last one showed, or pass one over. So each is
// kept once, and the table read `readings` times.
std::set<std::string> openConnectionsOf(int port, int readings = 1) {
  const std::string served = fmt::format("0100007F:{:04X}", port);
  std::set<std::string> open;
  for (int reading = 0; reading < readings; ++reading) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (local == served && (state == "01" || state == "08")) open.insert(remote);
    }
  }
  return open;
}

// One process holds the Waits of this machine; another holds as many more as
// it may, each with more bytes behind it than the worker reads ahead, then
// closes them all and ends: its close waits behind bytes the worker never
// reads (in the worker's queue, or, behind more than that, in the leaver's
// own). Its client has gone, so its Waits stop counting and its connections
// close: three clients that come next, each a process of its own, have
// their Wait run. (A worker of 256 descriptors: 24 Waits a peer, 36 for
// clients below their share.)
TEST(HTTPHostileClients, WaitsOfAClientThatLeftBehindUnreadBytesStopCounting) {
  const std::pair<const char*, size_t> cases[] = {
      {"its close in the worker's queue", 320 * 1024},
      {"its close in its own queue", 1024 * 1024},
  };
  for (const auto& [name, behind] : cases) {
    SCOPED_TRACE(name);
    TempDir home;
    HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}}, 256);
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    ForkedChild holder([&](ForkedChild& self) { return holdWaits(worker, self, 24, 0, false); });
    ASSERT_TRUE(holder.waitForSignal()) << "the other client's Waits never filled their places: " << holder.join();
    const std::set<std::string> held = openConnectionsOf(worker.port(), 3);
    ForkedChild leaver([&, behind = behind](ForkedChild& self) { return holdWaits(worker, self, 12, behind, true); });
    ASSERT_EQ(leaver.join(), 0);
    // Closed once their client has gone and their answers had their moment:
    // none is open that was not before it came.
    auto leftOpen = [&] {
      std::vector<std::string> left;
      std::ranges::set_difference(openConnectionsOf(worker.port()), held, std::back_inserter(left));
      return left;
    };
    std::vector<std::string> left = leftOpen();
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !left.empty() && std::chrono::steady_clock::now() < until; left = leftOpen()) {
      worker.process().stderrText();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(left, std::vector<std::string>()) << "the connections of the client that left are still open";

    for (int n = 1; n <= 3; ++n) {
      const std::string answers = home.file(fmt::format("newcomer-{}.txt", n));
      ForkedChild newcomer([&](ForkedChild& self) {
        self.closeInheritedDescriptors();
        SessionClient session(worker, fmt::format("newcomer-{}", n));
        json waited = session.call("Wait", {{"seconds", 1}});
        std::ofstream(answers) << sentenceOf(waited);
        return sentenceOf(waited) == "Waited 1.0s" ? 0 : 3;
      });
      const int status = newcomer.join();
      std::ifstream said(answers);
      EXPECT_EQ(status, 0) << "newcomer " << n << ": " << std::string(std::istreambuf_iterator<char>(said), {});
    }
    holder.signal();
    EXPECT_EQ(holder.join(), 0);
  }
}

// Three clients that come one after another, each a process of its own:
// each starts a session, and its system_info and a Wait of a second run. What
// went wrong for each, or nothing.
std::string newcomersServed(HTTPWorkerProcess& worker, const TempDir& home, const std::string& when) {
  std::string wrong;
  for (int n = 1; n <= 3; ++n) {
    const std::string client = fmt::format("newcomer-{}", n);
    const std::string answers = home.file(client + "-answers.txt");
    ForkedChild newcomer([&](ForkedChild& self) {
      self.closeInheritedDescriptors();
      // Beside hundreds of another client's polls, the sanitized build on a
      // loaded machine may take tens of seconds to answer, its first request
      // as much as its calls: what is tested is that the calls are taken in
      // and run, not how soon.
      const auto patience = std::chrono::seconds(90);
      SessionClient session(worker, client, patience);
      if (session.id().empty()) {
        std::ofstream(answers) << "no session: " << session.wrong();
        return 2;
      }
      json info = session.call("system_info", json::object(), patience);
      const std::string infoWrong = session.wrong();
      json waited = session.call("Wait", {{"seconds", 1}}, patience);
      const bool informed = info.contains("content") && !info.value("isError", true);
      std::ofstream(answers) << "system_info: " << (informed ? "answered" : info.dump().substr(0, 300) + " " + infoWrong)
                             << "; Wait: " << sentenceOf(waited) << (waited.contains("content") ? "" : " " + session.wrong());
      return informed && sentenceOf(waited) == "Waited 1.0s" ? 0 : 3;
    });
    if (newcomer.join() != 0) {
      std::ifstream said(answers);
      wrong += fmt::format("{} {}: {}\n", client, when, std::string(std::istreambuf_iterator<char>(said), {}));
    }
    worker.process().stderrText();  // keep the worker's pipe from filling
  }
  return wrong;
}

// Lets `holder` go, its sockets closing as it ends, then sends `calls` (so
// many to a session) on connections closed before the worker takes them in:
// after each, another client is served.
void expectServedOnceTheyAreGone(HTTPWorkerProcess& worker, const TempDir& home, ForkedChild& holder,
                                 const std::vector<json>& calls, size_t perSession) {
  holder.signal();
  EXPECT_EQ(holder.join(), 0);
  EXPECT_EQ(newcomersServed(worker, home, "once their client closed them"), "");
  ForkedChild closer([&](ForkedChild& self) {
    self.closeInheritedDescriptors();
    return sendOnConnectionsClosedBeforeTakenIn(worker, "127.0.0.1", calls, perSession);
  });
  EXPECT_EQ(closer.join(), 0);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(newcomersServed(worker, home, "once their client ended, having closed them before taken in"), "");
}

// A call sent with its client's sending side shut right behind it may find
// its connection gone from the table by the time it would wait or ask: it
// never began, and is told so under its id as a call its client left before
// it began is (-32003), never that the server is busy (-32000, which a
// client would send again); its audit line says it was not run (or not
// asked) with the policy it got and the server's stop, never a denial or its
// client's cancellation, and Activity shows it as not run. One whose pauses
// pass a second is stopped where it got to (or not run), never told busy
// either; one answered at once (a ping) is answered, its answer never cut
// off by its client's end read as it goes out. Many tries of each, as the
// end may be read before or after the call begins.
TEST(HTTPHostileClients, ACallHalfClosedAsItIsSentIsToldItsClientLeftNeverThatTheServerIsBusy) {
  struct Row {
    const char* name;
    const char* confirm;
    std::string tool;
    json arguments;
    int tries;
    const char* policy;
    // How its line begins, never having begun; none for pauses, which may.
    const char* notRun;
  };
  const Row rows[] = {
      {"a Wait", "allow", "Wait", {{"seconds", 3}}, 30, "allow", "Not run: "},
      {"a question", "prompt", "files_write", {{"path", "~/asked.txt"}, {"content", "x"}}, 10, "confirm",
       "Not asked: "},
      {"pauses past a second", "allow", "Type", {{"text", std::string(3000, 'a')}}, 5, "allow", nullptr},
      // Answered at once, its answer on its way as its client's end is read.
      {"a ping", "allow", "ping", json(), 60, nullptr, nullptr},
  };
  const std::string notRunWords =
      "Stopped by the server: this request's client shut its side of the connection (or left) before the call "
      "began, so it was not run and nothing was done.";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir home;
    markAppRunning(home.path());
    HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", row.confirm}});
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    for (int attempt = 0; attempt < row.tries; ++attempt) {
      HTTPTestClient client("127.0.0.1", worker.port());
      const std::string session = worker.initialize(client, "half-closer");
      ASSERT_FALSE(session.empty());
      const json sent = row.tool == "ping" ? json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}}
                                           : toolCall(2, row.tool, row.arguments);
      const std::string request = requestText(worker.post(sent.dump(), session));
      // Its end comes with it: by the time the call would wait or ask, its
      // client has shut its side, whenever the connection reads that.
      ASSERT_TRUE(client.sendRawAndShut(request));
      auto answer = client.readResponse(std::chrono::seconds(20));
      ASSERT_TRUE(answer) << "try " << attempt << ": closed without an answer";
      EXPECT_EQ(answer->body.find("The server is busy"), std::string::npos) << "try " << attempt << ": " << answer->body;
      EXPECT_EQ(answer->body.find("-32000"), std::string::npos) << "try " << attempt << ": " << answer->body;
      if (!row.policy) EXPECT_EQ(json::parse(answer->body, nullptr, false).value("result", json()), json::object());
      if (!row.notRun) continue;
      const json message = json::parse(answer->body, nullptr, false);
      EXPECT_EQ(message.value("id", json()), 2) << answer->body;
      EXPECT_EQ(message.value(json::json_pointer("/error/code"), 0), -32003) << "try " << attempt << ": " << answer->body;
      EXPECT_EQ(message.value(json::json_pointer("/error/message"), ""), notRunWords) << answer->body;
    }
    EXPECT_FALSE(std::filesystem::exists(home.file("asked.txt")));
    if (!row.policy) continue;  // nothing to record
    // Each call's line is written once its call has unwound.
    std::vector<json> lines;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         (lines = auditLines(home.path())).size() < static_cast<size_t>(row.tries) &&
         std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(lines.size(), static_cast<size_t>(row.tries));
    for (const json& line : lines) {
      const std::string result = line.value("result", "");
      EXPECT_EQ(result.find("The server is busy"), std::string::npos) << line;
      EXPECT_EQ(result.find("waiting already"), std::string::npos) << line;
      EXPECT_FALSE(result.starts_with("Cancelled by the client")) << line;
      EXPECT_EQ(line.value("policy", ""), row.policy) << line;
      EXPECT_TRUE(line.value("stoppedByServer", false)) << line;
      const std::string shown = activityWord(line);
      if (row.notRun) {
        EXPECT_TRUE(result.starts_with(row.notRun)) << line;
        EXPECT_EQ(shown, "Not run") << line;
      } else {
        EXPECT_TRUE(shown == "Stopped" || shown == "Not run") << shown << ": " << line;
      }
    }
  }
}

void fillFolder(const TempDir& home, const std::string& folder, int count) {
  std::filesystem::create_directories(home.file(folder));
  for (int i = 0; i < count; ++i) std::ofstream(home.file(fmt::format("{}/file-{}.txt", folder, i))) << i;
}

// A worker's environment in `home` whose calls may act unasked, on a desktop
// whose frontmost application takes typing into its text area, the events it
// sees logged in events.jsonl.
std::map<std::string, std::string> typistEnvironment(const TempDir& home) {
  std::ofstream(home.file("scene.json")) << R"json({"displays": [{"frame": [0, 0, 1440, 900]}],
    "applications": [{"pid": 801, "bundleId": "com.example.Writer", "name": "Writer", "frontmost": true,
      "focus": "body", "windows": [{"title": "Letter", "frame": [100, 100, 800, 600], "main": true,
        "children": [{"key": "body", "role": "AXTextArea", "frame": [10, 140, 780, 400]}]}]}]})json";
  return {{"HOME", home.path()},
          {"QORVEL_CONFIRM", "allow"},
          {"NURLO_SCENE", home.file("scene.json")},
          {"NURLO_EVENT_LOG", home.file("events.jsonl")}};
}

// A client that shuts its sending side once it has sent its request is never
// told 202 Accepted with no body, and never closed without its answer: it
// may still read. A call that waited counts its client as gone and is
// stopped, and says how far it got under its id; a call that did not wait
// is answered with its result; a batch is answered each member's answer in
// its array, the ones that finished as they finished, the ones stopped with
// how far they got, whatever its members had done (a folder made, letters
// typed) when its client shut its side, however long a call that runs on
// takes after it (a copy), or a loaded machine takes to stop one. Each stop
// is audited as the server's.
TEST(HTTPHostileClients, AClientThatShutsItsSendingSideIsAnsweredWhatBecameOfItsRequests) {
  auto call = [](const std::string& id, const std::string& tool, json arguments) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
  };
  const json wait = call("w", "Wait", {{"seconds", 30}});
  const json info = call("c", "system_info", json::object());
  const json ping = {{"jsonrpc", "2.0"}, {"id", "p"}, {"method", "ping"}};
  const json made = call("d", "files_create_directory", {{"path", "~/made"}});
  const json shortWait = call("w", "Wait", {{"seconds", 3}});
  const json type = call("t", "Type", {{"text", std::string(3000, 'q')}});
  const json copy = call("k", "files_copy", {{"from", "~/source"}, {"to", "~/copied"}});
  // How a stopped member's own words begin, by its tool.
  const std::map<std::string, std::string> ownWords = {{"Wait", "Wait interrupted."},
                                                       {"Type", "Typing was cancelled after "}};
  struct Row {
    const char* name;
    json body;
    std::map<std::string, std::string> stopped;  // ids answered that the server stopped them, by tool
    std::set<std::string> finished;              // ids answered with their result
    int files = 0;                               // in ~/source
  };
  const Row rows[] = {
      {"a Wait", wait, {{"w", "Wait"}}, {}},
      {"a plain call", info, {}, {"c"}},
      {"a batch of a Wait, a ping and a call", json::array({wait, ping, info}), {{"w", "Wait"}}, {"p", "c"}},
      {"a batch that made a folder and waits", json::array({made, shortWait}), {{"w", "Wait"}}, {"d"}},
      {"a batch that types and pings", json::array({type, ping}), {{"t", "Type"}}, {"p"}},
      // Runs on for seconds after its client shut its side.
      {"a batch that copies a large folder and pings", json::array({copy, ping}), {}, {"k", "p"}, 80000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir home;
    if (row.files > 0) fillFolder(home, "source", row.files);
    HTTPWorkerProcess worker({}, "http", typistEnvironment(home));
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    HTTPTestClient client("127.0.0.1", worker.port());
    const std::string session = worker.initialize(client, "half-closer");
    ASSERT_FALSE(session.empty());
    client.send(worker.post(row.body.dump(), session));
    // Its calls are at work.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    client.shutSending();
    auto answer = client.readResponse(std::chrono::seconds(120));
    if (!answer) {
      ADD_FAILURE() << "closed without an answer";
      continue;
    }
    EXPECT_EQ(answer->status, 200) << answer->body;
    json answers = json::parse(answer->body, nullptr, false);
    if (answers.is_discarded()) answers = json::array();
    if (!answers.is_array()) answers = json::array({answers});
    std::set<std::string> stopped, finished;
    for (const json& member : answers) {
      const std::string id = member.value("id", "");
      if (!member.contains("result")) {
        ADD_FAILURE() << "answered as if it had not run: " << member;
        continue;
      }
      const json& result = member["result"];
      if (!row.stopped.contains(id)) {
        EXPECT_FALSE(result.value("isError", false)) << member;
        finished.insert(id);
        continue;
      }
      stopped.insert(id);
      // The call's own words say what became of it (a Type's how far it got),
      // the server's that it stopped it.
      const std::string text = result["content"][0]["text"];
      const std::string& own = ownWords.at(row.stopped.at(id));
      EXPECT_TRUE(result.value("isError", false)) << text;
      EXPECT_TRUE(text.starts_with(own)) << text;
      EXPECT_NE(text.find("this request's client shut its side of the connection (or left)"), std::string::npos)
          << text;
      if (row.stopped.at(id) == "Type") {
        const size_t said = std::stoul(text.substr(own.size()));
        EXPECT_TRUE(text.substr(own.size()).starts_with(std::to_string(said) + " of 3000 characters")) << text;
        EXPECT_EQ(typedLetters(home.file("events.jsonl")), said) << text;
        EXPECT_GT(said, 0u) << text;
      }
    }
    std::set<std::string> toStop;
    for (const auto& [id, tool] : row.stopped) toStop.insert(id);
    EXPECT_EQ(stopped, toStop) << answer->body;
    EXPECT_EQ(finished, row.finished) << answer->body;
    if (finished.contains("d")) {
      EXPECT_TRUE(std::filesystem::is_directory(home.file("made")));
    }
    if (finished.contains("k")) {
      EXPECT_TRUE(std::filesystem::exists(home.file(fmt::format("copied/file-{}.txt", row.files - 1))));
    }
    // Every stop is recorded as the server's, once its call has unwound.
    for (const auto& [id, tool] : row.stopped) {
      std::optional<json> audited;
      for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
           !audited && std::chrono::steady_clock::now() < until;
           std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        for (const json& line : auditLines(home.path())) {
          if (line.value("tool", "") == tool) audited = line;
        }
      }
      ASSERT_TRUE(audited) << tool << " never audited";
      EXPECT_EQ(audited->value("stoppedByServer", false), true) << *audited;
    }
  }
}

// A call that waits, however it sleeps (one long sleep, a poll's short
// pauses, a paced stream of key presses, a turn behind its session's own
// calls), waits as its client's: one process keeps every connection it may
// at work with such calls, and another client still starts a session and
// has its calls answered; once that process closes its sockets, or has
// ended holding connections it closed before the worker took them in (its
// close behind bytes never read), its calls are let go, and so is every
// place they held. (A worker of 256 descriptors: 48 connections from this
// machine.)
TEST(HTTPHostileClients, CallsThatWaitHoweverTheySleepLeaveAnotherClientServed) {
  struct Case {
    std::string name;
    std::function<json(int)> call;
    size_t perSession;  // calls in each session: past 16, they queue behind its own
  };
  const Case cases[] = {
      {"wait_for_element",
       [](int i) {
         return toolCall(i, "wait_for_element", {{"title", fmt::format("never-there-{}", i)}, {"timeout", 300}});
       },
       16},
      {"Wait", [](int i) { return toolCall(i, "Wait", {{"seconds", 300}}); }, 16},
      {"a call queued behind its session's own", [](int i) { return toolCall(i, "Wait", {{"seconds", 300}}); }, 32},
      {"a typing pace", [](int i) { return toolCall(i, "Type", {{"text", std::string(200'000, 'a' + i % 26)}}); }, 16},
  };
  constexpr int kConnections = 48;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<json> calls;
    for (int i = 0; i < kConnections; ++i) calls.push_back(c.call(i));
    TempDir home;
    HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "allow"}}, 256);
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();

    ForkedChild holder([&](ForkedChild& self) {
      self.closeInheritedDescriptors();
      std::vector<std::string> sessions;
      {
        HTTPTestClient opener("127.0.0.1", worker.port());
        for (size_t i = 0; i < calls.size(); i += c.perSession) sessions.push_back(worker.initialize(opener, "holder"));
      }
      std::vector<std::unique_ptr<HTTPTestClient>> held;
      for (size_t i = 0; i < calls.size(); ++i) {
        auto& client = held.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
        if (sessions[i / c.perSession].empty() || !client->connected()) return 2;
        client->send(worker.post(calls[i].dump(), sessions[i / c.perSession]));
      }
      self.signal();
      self.waitForSignal();
      return 0;  // its sockets close as it ends
    });
    ASSERT_TRUE(holder.waitForSignal()) << "the holder never sent its calls: " << holder.join();
    // Long enough for every call to have passed the moment after which
    // pauses count, and to have been answered busy past its client's share.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(newcomersServed(worker, home, "beside the held calls"), "");
    expectServedOnceTheyAreGone(worker, home, holder, calls, c.perSession);
  }
}

// A call whose pauses pass a second once its client's waits all hold their
// places is stopped by the server where it has got to: its answer is the
// call's own, saying how far it got, never that nothing was done, and its
// audit line names the server's stop, not a cancellation by its client.
// (A worker of 256 descriptors: 24 waits for this machine's clients, all
// held by this one.)
TEST(HTTPHostileClients, ACallStoppedForWantOfAPlaceToWaitSaysHowFarItGot) {
  TempDir home;
  HTTPWorkerProcess worker({}, "http", typistEnvironment(home), 256);
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient opener("127.0.0.1", worker.port());
  std::vector<std::string> sessions;
  for (int s = 0; s < 3; ++s) {
    sessions.push_back(worker.initialize(opener, "typist"));
    ASSERT_FALSE(sessions.back().empty());
  }
  std::vector<std::unique_ptr<HTTPTestClient>> waits;
  for (int i = 0; i < 24; ++i) {
    auto& client = waits.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
    client->send(worker.post(toolCall(100 + i, "Wait", {{"seconds", 120}}).dump(), sessions[i % 3]));
  }
  // Once the Waits hold every place, one more is refused; a probe taken in
  // before the last of them keeps waiting too.
  bool full = false;
  for (int tries = 0; tries < 10 && !full; ++tries) {
    auto& probe = waits.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
    probe->send(worker.post(toolCall(200 + tries, "Wait", {{"seconds", 120}}).dump(), sessions[0]));
    auto answer = probe->readResponse(std::chrono::seconds(10));
    full = answer && answer->body.find("The server is busy") != std::string::npos;
  }
  ASSERT_TRUE(full) << "the Waits never took every place";

  HTTPTestClient typing("127.0.0.1", worker.port());
  typing.send(worker.post(toolCall(300, "Type", {{"text", std::string(3000, 'y')}}).dump(), sessions[1]));
  auto answer = typing.readResponse(std::chrono::seconds(60));
  ASSERT_TRUE(answer) << "the Type got no answer";
  ASSERT_EQ(answer->status, 200) << answer->body;
  const json message = answer->json();
  ASSERT_TRUE(message.contains("result")) << "answered as if nothing had been done: " << message.dump();
  const json& result = message["result"];
  const std::string text = result["content"][0]["text"];
  EXPECT_TRUE(result.value("isError", false)) << text;
  EXPECT_EQ(text.find("Nothing was done"), std::string::npos) << text;
  EXPECT_NE(text.find("The server stopped this call where it had got to"), std::string::npos) << text;
  const std::string before = "Typing was cancelled after ";
  ASSERT_TRUE(text.starts_with(before)) << text;
  const size_t said = std::stoul(text.substr(before.size()));
  EXPECT_TRUE(text.substr(before.size()).starts_with(std::to_string(said) + " of 3000 characters; the rest was not typed."))
      << text;

  // What it says it typed is what reached the application.
  size_t typed = 0;
  std::ifstream events(home.file("events.jsonl"));
  for (std::string line; std::getline(events, line);) {
    const json event = json::parse(line);
    typed += event["type"] == "key" && event["down"] == true && event["text"] == "y";
  }
  EXPECT_EQ(typed, said);
  EXPECT_GT(said, 0u);
  EXPECT_LT(said, 3000u);

  std::optional<json> audited;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !audited && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    for (const json& line : auditLines(home.path())) {
      if (line["tool"] == "Type") audited = line;
    }
  }
  ASSERT_TRUE(audited) << "the Type was never audited";
  // Typed text is redacted whatever became of it; the stop is named beside it.
  EXPECT_EQ((*audited)["stoppedByServer"], true) << audited->dump();
  EXPECT_EQ((*audited)["error"], true);
}

// The same at full scale, where the places among the calls at work that all
// sessions share are what runs out: one process keeps every connection it
// may have (1,024 from this machine, in 64 sessions) at work with calls that
// wait (wait_for_element's polls, a Shortcut's one long hold), and sends
// each call again once it is answered, so that its calls take every place
// they may at each moment. Another client still starts a session and
// has its calls answered; and, with the polls, so it does once that process
// has closed its sockets, or has ended holding as many connections it
// closed before the worker took them in.
TEST(HTTPHostileClients, OneClientsCallsAtWorkLeaveAnotherClientItsOwn) {
  if (auto refused = raiseDescriptorLimit(4500)) GTEST_SKIP() << *refused;
  constexpr size_t kSessions = 64;
  constexpr size_t kPerSession = 16;
  struct Case {
    std::string name;
    std::function<json(int)> call;
    // How soon an answered call is sent again: a hold past its client's
    // share is refused at once, as a Wait is, and sent again a second on.
    std::chrono::milliseconds again;
    bool onceGone;  // whether another client is served once they are gone, too
  };
  const Case cases[] = {
      {"wait_for_element",
       [](int i) {
         return toolCall(i, "wait_for_element", {{"title", fmt::format("never-there-{}", i)}, {"timeout", 300}});
       },
       std::chrono::milliseconds(0), true},
      {"a Shortcut's hold", [](int i) { return toolCall(i, "Shortcut", {{"keys", {"shift"}}, {"hold", 10}}); },
       std::chrono::milliseconds(1000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "allow"}}, 4500);
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();

    ForkedChild holder([&](ForkedChild& self) {
      self.closeInheritedDescriptors();
      std::vector<std::string> sessions;
      {
        HTTPTestClient opener("127.0.0.1", worker.port());
        for (size_t s = 0; s < kSessions; ++s) {
          if (sessions.emplace_back(worker.initialize(opener, "holder")).empty()) return 2;
        }
      }
      std::vector<std::unique_ptr<HTTPTestClient>> held;
      int id = 0;
      for (size_t i = 0; i < kSessions * kPerSession; ++i) {
        auto& client = held.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
        if (client->connected()) client->send(worker.post(c.call(++id).dump(), sessions[i / kPerSession]));
      }
      self.signal();
      // What is answered is sent again on its connection, until let go.
      std::vector<std::optional<std::chrono::steady_clock::time_point>> answeredAt(held.size());
      while (!self.signalledWithin(std::chrono::milliseconds(20))) {
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < held.size(); ++i) {
          if (!answeredAt[i] && held[i]->readResponse(std::chrono::milliseconds(0))) answeredAt[i] = now;
          if (answeredAt[i] && now - *answeredAt[i] >= c.again) {
            answeredAt[i].reset();
            held[i]->send(worker.post(c.call(++id).dump(), sessions[i / kPerSession]));
          }
        }
      }
      return 0;  // its sockets close as it ends
    });
    ASSERT_TRUE(holder.waitForSignal()) << "the holder never sent its calls: " << holder.join();
    // Long enough for every call to have passed the moment after which its
    // pauses count, and to have been answered busy past its client's share.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(newcomersServed(worker, home, "beside the held calls"), "");
    if (!c.onceGone) {
      holder.signal();
      EXPECT_EQ(holder.join(), 0);
      continue;
    }
    std::vector<json> calls;
    for (size_t i = 0; i < kSessions * kPerSession; ++i) calls.push_back(c.call(static_cast<int>(i)));
    expectServedOnceTheyAreGone(worker, home, holder, calls, kPerSession);
  }
}

// A client asks a question and closes its connection behind more bytes than
// the worker reads ahead: its close is never read, yet its client has gone,
// so the question is withdrawn.
TEST(HTTPHostileClients, AQuestionOfAClientThatLeftBehindUnreadBytesIsWithdrawn) {
  for (size_t behind : {size_t{320 * 1024}, size_t{1024 * 1024}}) {
    SCOPED_TRACE(behind);
    TempDir home;
    markAppRunning(home.path());
    HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    HTTPTestClient opener("127.0.0.1", worker.port());
    const std::string session = worker.initialize(opener, "leaver");
    ASSERT_FALSE(session.empty());
    OwnedFd asking(connectRaw(worker.port()));
    const std::string sent =
        requestText(worker.post(toolCall(1, "files_write", {{"path", "~/left.txt"}, {"content", "x"}}).dump(), session)) +
        std::string(behind, 'x');
    const int room = static_cast<int>(sent.size() + 65536);
    ::setsockopt(asking.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    for (size_t put = 0; put < sent.size();) {
      const ssize_t n = ::send(asking.get(), sent.data() + put, sent.size() - put, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) break;
      put += static_cast<size_t>(n);
    }
    auto asked = awaitQuestionsOf(worker, home.path(), "leaver", 1);
    ASSERT_EQ(asked.size(), 1u);
    asking = OwnedFd();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!questionsFrom(std::filesystem::path(home.path()) / ".nurlo/runtime/confirmations", "leaver").empty() &&
           std::chrono::steady_clock::now() < until) {
      worker.process().stderrText();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(questionsFrom(std::filesystem::path(home.path()) / ".nurlo/runtime/confirmations", "leaver").empty())
        << "the question of a client that left still waits";
  }
}

// One process holds the 512 Waits of this machine: another client's Wait
// and event stream, each sent by a process new to the server the moment it
// has connected (before the server can know whose connection it is), are
// that client's own and taken in.
TEST(HTTPHostileClients, AnotherLocalClientsWaitAndStreamSentAtOnceAreTakenIn) {
  if (auto refused = raiseDescriptorLimit(1200)) GTEST_SKIP() << *refused;
  TempDir home;
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  WaitHolder holder(worker, {"127.0.0.1"});
  ASSERT_TRUE(holder.ready()) << "the other client's Waits never filled their places: " << holder.release();

  HTTPTestClient opener("127.0.0.1", worker.port());
  struct Case {
    std::string name;
    std::function<HTTPTestRequest(const std::string& session)> request;
    // What is wrong with the answer, or nothing.
    std::function<std::string(HTTPTestClient&)> wrong;
  };
  const auto waited = [](HTTPTestClient& client) -> std::string {
    auto answer = client.readResponse();
    if (!answer) return "no answer";
    std::string sentence = answer->status == 200 ? sentenceOf(answer->json()["result"]) : answer->body;
    return sentence == "Waited 1.0s" ? "" : sentence;
  };
  const auto wait = [&](const std::string& session) {
    return worker.post(toolCall(1, "Wait", {{"seconds", 1}}).dump(), session);
  };
  const Case cases[] = {
      {"Wait", wait, waited},
      {"another Wait", wait, waited},
      {"a third Wait", wait, waited},
      {"event stream",
       [&](const std::string& session) {
         return HTTPTestRequest{"GET", "/mcp",
                                {{"Host", "127.0.0.1:" + std::to_string(worker.port())},
                                 {"Accept", "text/event-stream"},
                                 {"MCP-Session-Id", session}},
                                ""};
       },
       [](HTTPTestClient& client) -> std::string {
         auto head = client.readHead();
         return !head ? "no answer" : head->status == 200 ? "" : head->statusLine;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string session = worker.initialize(opener, "newcomer");
    ASSERT_FALSE(session.empty());
    ForkedChild newcomer([&](ForkedChild&) {
      HTTPTestClient client("127.0.0.1", worker.port());
      client.send(c.request(session));
      std::string wrong = c.wrong(client);
      if (!wrong.empty()) std::fprintf(stderr, "%s: %s\n", c.name.c_str(), wrong.substr(0, 600).c_str());
      return wrong.empty() ? 0 : 1;
    });
    EXPECT_EQ(newcomer.join(), 0);
  }
  EXPECT_EQ(holder.release(), 0);
}

// ---- making room for a newcomer ---------------------------------------------

// Files under `folder` of the temporary home, `count` of them.
// Keeps a files_search of `path` in flight on a connection of its own in
// `session` (`client`'s, when one is given), the next sent before the last
// is answered, so that the connection is never idle; a connection closed is
// made again after a moment. `answered` is told of the first answer. Runs
// until its process ends.
[[noreturn]] void keepSearching(HTTPWorkerProcess& worker, const std::string& session, const std::string& path,
                                std::unique_ptr<HTTPTestClient> client = nullptr,
                                const std::function<void()>& answered = {}) {
  const std::string call =
      requestText(worker.post(toolCall(1, "files_search", {{"path", path}, {"query", "nowhere"}}).dump(), session));
  for (bool told = false;; client.reset()) {
    if (!client) client = std::make_unique<HTTPTestClient>("127.0.0.1", worker.port());
    client->sendRaw(call);
    client->sendRaw(call);
    // An answer slow to come on a loaded machine is waited for: a connection
    // made again in its place would take another's, closing the idlest.
    for (;;) {
      if (!client->readResponse(std::chrono::seconds(60))) {
        if (client->waitForClose(std::chrono::milliseconds(0))) break;
        continue;
      }
      if (!std::exchange(told, true) && answered) answered();
      client->sendRaw(call);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// A newcomer, as the body of a process of its own: once signalled, its
// initialize on a new connection, and what became of it written to `said`
// ("session", "busy", the status, or "closed" when the connection closed with
// no answer), then signalled back; answered busy, it asks again up to
// `again` times on a new connection, after the moment it is told to wait.
// With a session, it keeps a Wait at work there until it is signalled again.
int newcomerInitializes(HTTPWorkerProcess& worker, ForkedChild& self, const std::string& said, int again = 0) {
  self.closeInheritedDescriptors();
  if (!self.waitForSignal()) return 2;
  std::unique_ptr<HTTPTestClient> connection;
  std::optional<HTTPTestResponse> answer;
  for (int asked = 0; asked <= again && (asked == 0 || (answer && answer->status == 503)); ++asked) {
    if (asked > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    connection = std::make_unique<HTTPTestClient>("127.0.0.1", worker.port());
    connection->send(worker.post(initializeRequest("newcomer")));
    answer = connection->readResponse(std::chrono::seconds(60));
  }
  HTTPTestClient& client = *connection;
  const auto session = answer ? answer->header("MCP-Session-Id") : std::nullopt;
  std::ofstream(said) << (!answer                               ? std::string("closed")
                          : answer->status == 200 && session    ? std::string("session")
                          : answer->status == 503               ? std::string("busy")
                                                                : std::to_string(answer->status));
  if (session) client.send(worker.post(toolCall(2, "Wait", {{"seconds", 60}}).dump(), *session));
  self.signal();
  self.waitForSignal();
  return 0;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether a copy is being built in the home folder: it is made under a
// hidden building name there and put in place, whole, once done.
bool copyBeingBuilt(const TempDir& home) {
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    if (entry.path().filename().string().starts_with(".nurlo-tmp-")) return true;
  }
  return false;
}

// Every line of the audit in the order written, the rotated files' first.
std::vector<json> everyAuditLine(const TempDir& home) {
  const std::filesystem::path folder = home.file(".nurlo/audit");
  std::vector<std::string> rotated;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("audit-")) rotated.push_back(name);
  }
  std::ranges::sort(rotated);
  std::vector<json> lines;
  for (const std::string& name : rotated) {
    std::ifstream in(folder / name);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
    }
  }
  std::ranges::move(auditLines(home.path()), std::back_inserter(lines));
  return lines;
}

// How many of `client`'s Waits the audit records as stopped by the server
// (their connection gone) before the line of its `copy`th files_copy (the
// first: 0); none when that line isn't there.
std::optional<size_t> waitsStoppedBeforeCopy(const TempDir& home, const std::string& client, size_t copy) {
  size_t stopped = 0;
  size_t copies = 0;
  for (const json& line : everyAuditLine(home)) {
    if (!line.is_object()) continue;
    if (line.value("tool", "") == "files_copy" && copies++ == copy) return stopped;
    stopped += line.value("tool", "") == "Wait" && line.value("client", "") == client &&
               line.value("stoppedByServer", false);
  }
  return std::nullopt;
}

// A client holds most of this machine's connections (a worker of 256
// descriptors: 48) honestly: two Waits, then a files_copy of a folder, beside
// 45 processes of one connection each keeping theirs at work, with a Wait or
// with searches. Four newcomers, each a process of its own, come while the
// copy runs, from the first that makes room from it (before its process is
// known, its connections are nobody's, and nobody's are never closed): its
// Waits may go, but the copy has acted, and its answer reaches its client;
// the newcomers past that are answered busy, none closed without an answer.
TEST(HTTPHostileClients, MakingRoomNeverDropsTheAnswerOfACallThatActs) {
  // Of the 45, as many wait as the address's 24 waits leave beside the
  // client's own two; the rest search.
  constexpr int kWaiting = 22;
  constexpr int kSearching = 23;
  constexpr int kFiles = 6000;
  TempDir home;
  fillFolder(home, "tree", 200);
  fillFolder(home, "source", kFiles);
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "allow"}}, 256);
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  // The client's connections first, each used once, so that whose they are
  // is found out while the others come.
  HTTPTestClient copier("127.0.0.1", worker.port());
  const std::string session = worker.initialize(copier, "honest");
  ASSERT_FALSE(session.empty());
  std::vector<std::unique_ptr<HTTPTestClient>> waits;
  for (int i = 0; i < 2; ++i) {
    auto& client = waits.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
    auto pong = client->exchange(worker.post(kPing, session));
    ASSERT_TRUE(pong && pong->status == 200);
  }
  std::vector<std::unique_ptr<ForkedChild>> others;
  for (int i = 0; i < kWaiting + kSearching; ++i) {
    others.push_back(std::make_unique<ForkedChild>([&, i](ForkedChild& self) -> int {
      self.closeInheritedDescriptors();
      auto client = std::make_unique<HTTPTestClient>("127.0.0.1", worker.port());
      const std::string session = worker.initialize(*client, fmt::format("other-{}", i));
      if (session.empty()) return 2;
      if (i >= kWaiting) keepSearching(worker, session, "~/tree", std::move(client), [&] { self.signal(); });
      client->send(worker.post(toolCall(2, "Wait", {{"seconds", 120}}).dump(), session));
      self.signal();
      self.waitForSignal();
      return 0;
    }));
  }
  // Ready before the copy starts, so that the first comes while it runs.
  std::vector<std::unique_ptr<ForkedChild>> newcomers;
  std::vector<std::string> files;
  for (int n = 0; n < 12; ++n) {
    files.push_back(home.file(fmt::format("newcomer-{}.txt", n)));
    newcomers.push_back(std::make_unique<ForkedChild>(
        [&worker, file = files.back()](ForkedChild& self) { return newcomerInitializes(worker, self, file); }));
  }

  // The client's connections are used now and then while the others get
  // going, which a loaded machine may take longer for than the server lets
  // a connection stay silent between requests (it closes it then).
  for (auto& other : others) {
    while (!other->signalledWithin(std::chrono::seconds(5))) {
      for (HTTPTestClient* client : {&copier, waits[0].get(), waits[1].get()}) {
        auto pong = client->exchange(worker.post(kPing, session));
        ASSERT_TRUE(pong && pong->status == 200) << "the client's connection was closed while the others got going";
      }
    }
  }
  // Sent before any copy, so that they are at work, not still being read,
  // when a newcomer comes: a Wait closed so is recorded as stopped.
  for (size_t i = 0; i < waits.size(); ++i) {
    waits[i]->send(worker.post(toolCall(3 + static_cast<int>(i), "Wait", {{"seconds", 120}}).dump(), session));
  }
  // Newcomers come while a copy runs until one is given room from the client
  // (its connections are nobody's, never closed so, until its process is
  // found, which a busy machine may delay past a copy's end: then another
  // copy is made, its answer as owed). Whether that room was made while the
  // copy ran is read from the server's own record, not from how soon the
  // newcomer is answered, which on a loaded machine may be after the copy's
  // end: a Wait of the client whose connection was closed is recorded as
  // stopped, and recorded before the copy only when it was closed before the
  // copy was done.
  std::vector<std::string> said;
  bool roomWhileCopying = false;
  size_t roomsBefore = 0;  // made for the newcomers of the copies before
  size_t n = 0;
  for (size_t copy = 0; copy < 3 && !roomWhileCopying; ++copy) {
    const std::string to = fmt::format("copied-{}", copy);
    copier.send(worker.post(toolCall(2, "files_copy", {{"from", "~/source"}, {"to", "~/" + to}}).dump(), session));
    std::optional<HTTPTestResponse> copied;
    const auto began = [&] { return copyBeingBuilt(home) || std::filesystem::exists(home.file(to)) || copied; };
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !began() && std::chrono::steady_clock::now() < until;) {
      copied = copier.readResponse(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(began()) << "the copy never began"
                         << (copier.waitForClose(std::chrono::milliseconds(0)) ? ": its connection was closed" : "");
    std::optional<size_t> firstRoom;
    size_t rooms = 0;
    for (; n < newcomers.size() && !copied && !(firstRoom && n > *firstRoom + 3); ++n) {
      newcomers[n]->signal();
      ASSERT_TRUE(newcomers[n]->waitForSignal());
      said.push_back(readAll(files[n]));
      if (said.back() == "session") {
        ++rooms;
        if (!firstRoom) firstRoom = n;
      } else if (!firstRoom) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      copied = copier.readResponse(std::chrono::milliseconds(0));
    }
    if (!copied) copied = copier.readResponse(std::chrono::seconds(120));
    ASSERT_TRUE(copied) << "the copy's answer never reached its client; newcomers: "
                        << fmt::format("{}", fmt::join(said, ", "));
    EXPECT_EQ(copied->status, 200);
    EXPECT_FALSE(copied->json()["result"].value("isError", true)) << copied->body.substr(0, 400);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.file(to)), {}), kFiles);
    // The copy is audited before it is answered. Rooms made for the
    // newcomers of earlier copies account for as many Waits stopped; one
    // more stopped before this copy's line was made while it ran.
    const auto stopped = waitsStoppedBeforeCopy(home, "honest", copy);
    ASSERT_TRUE(stopped) << "the copy is not in the audit";
    roomWhileCopying = *stopped > roomsBefore;
    roomsBefore += rooms;
  }
  EXPECT_TRUE(roomWhileCopying) << "no room was made from the client while a copy ran: "
                                << fmt::format("{}", fmt::join(said, ", "));
  EXPECT_EQ(std::ranges::count(said, "closed"), 0) << fmt::format("{}", fmt::join(said, ", "));
  // Ended together, not one after another.
  for (auto& child : others) ::kill(child->pid(), SIGKILL);
  for (auto& child : newcomers) ::kill(child->pid(), SIGKILL);
}

// Passes `fd` over the local socket `through`, to be taken back from its
// other end: meanwhile no process holds it.
bool passInFlight(int through, int fd) {
  char byte = 0;
  iovec part{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
  return ::sendmsg(through, &message, MSG_NOSIGNAL) == 1;
}

// The next descriptor passed in flight on `from`, taken back.
OwnedFd takeFromFlight(int from) {
  char byte = 0;
  iovec part{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (::recvmsg(from, &message, MSG_CMSG_CLOEXEC) != 1) return OwnedFd();
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  if (!rights || rights->cmsg_type != SCM_RIGHTS) return OwnedFd();
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(rights), sizeof fd);
  return OwnedFd(fd);
}

// How the client that keeps every place holds its connections.
struct SlowTaker {
  const char* name;
  int batches;  // on each connection
  // Each socket passed in flight to itself the moment its requests are
  // sent, and taken back only some seconds later: while the server looks for
  // the process holding it, none does, and it is never found. A thousand
  // descriptors it holds open before it keeps the look from reading it in
  // the moment before it is passed.
  bool passedInFlight;
};

class SlowTakers : public ::testing::TestWithParam<SlowTaker> {};

// One process keeps every place this machine's clients may hold (a worker
// of 256 descriptors: 48), in six sessions of eight connections, each owing
// the answer of a batch that acts (a 200,000-byte read and a folder made,
// unasked), which it takes 8 KiB at a time every 10 s, through a 4 KiB
// receive buffer and 536-byte segments: once their calls are done, answers
// taken so slowly keep no newcomer out. Four other processes, from 12 s
// after the acts, 4 s apart, each start a session and keep it (three at
// least: the first may come before the answers' grace has passed), well
// before the answers stall long enough to close their connections. So it is with one batch on each
// connection or four queued there (more than the system's buffers take),
// and from a process the server never finds, whose connections are
// nobody's: nobody holds no more than one client's share.
TEST_P(SlowTakers, AnswersTakenSlowlyPastItsShareLeaveANewcomerRoom) {
  constexpr int kSessions = 6;
  constexpr int kPerSession = 8;
  const SlowTaker taker = GetParam();
  if (auto refused = raiseDescriptorLimit(2048)) GTEST_SKIP() << *refused;
  TempDir home;
  std::ofstream(home.file("big.txt")) << std::string(200'000, 'b');
  std::filesystem::create_directories(home.file("att"));
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}}, 256);
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  // Made here, so that the slow client's process is not one the server found
  // lately, looked at first.
  std::vector<std::string> sessions;
  {
    HTTPTestClient opener("127.0.0.1", worker.port());
    for (int s = 0; s < kSessions; ++s) sessions.push_back(worker.initialize(opener, "slow"));
  }
  ASSERT_EQ(std::ranges::count(sessions, ""), 0);
  ForkedChild slow([&](ForkedChild& self) {
    self.closeInheritedDescriptors();
    int flight[2] = {-1, -1};
    std::vector<OwnedFd> before;
    if (taker.passedInFlight) {
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, flight) != 0) return 5;
      for (int i = 0; i < 1000; ++i) before.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    std::vector<OwnedFd> held;
    for (int s = 0; s < kSessions; ++s) {
      for (int c = 0; c < kPerSession; ++c) {
        const int n = s * kPerSession + c;
        // Made first: the socket is passed the moment its requests are sent.
        std::string requests;
        for (int b = 0; b < taker.batches; ++b) {
          const json batch = {toolCall(1, "files_read", {{"path", "~/big.txt"}}),
                              toolCall(2, "files_create_directory", {{"path", fmt::format("~/att/c{}-{}", n, b)}})};
          requests += requestText(worker.post(batch.dump(), sessions[static_cast<size_t>(s)]));
        }
        OwnedFd& fd = held.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int small = 4096, segment = 536;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(worker.port()));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 3;
        if (::send(fd.get(), requests.data(), requests.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(requests.size())) {
          return 4;
        }
        if (taker.passedInFlight) {
          if (!passInFlight(flight[0], fd.get())) return 6;
          fd.reset();
        }
      }
    }
    self.signal();
    std::vector<char> piece(8 * 1024);
    while (!self.signalledWithin(std::chrono::seconds(10))) {
      if (taker.passedInFlight && !held.front()) {
        for (OwnedFd& fd : held) {
          fd = takeFromFlight(flight[1]);
          if (!fd) return 7;
        }
      }
      for (const OwnedFd& fd : held) (void)::recv(fd.get(), piece.data(), piece.size(), MSG_DONTWAIT);
    }
    return 0;
  });
  ASSERT_TRUE(slow.waitForSignal()) << "the slow client never sent its batches: " << slow.join();
  // Every act done: four batches on each connection take a loaded machine
  // more than a minute.
  const size_t acts = static_cast<size_t>(kSessions * kPerSession * taker.batches);
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(150);
       static_cast<size_t>(std::distance(std::filesystem::directory_iterator(home.file("att")), {})) < acts &&
       std::chrono::steady_clock::now() < until;) {
    worker.process().stderrText();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(home.file("att")), {})), acts);
  // Each newcomer keeps its place, so that each needs room of its own.
  std::vector<std::string> said;
  std::vector<std::string> took;
  std::vector<std::unique_ptr<ForkedChild>> newcomers;
  for (int n = 0; n < 4; ++n) {
    std::this_thread::sleep_for(std::chrono::seconds(n == 0 ? 12 : 4));
    const std::string file = home.file(fmt::format("newcomer-{}.txt", n));
    auto& newcomer = *newcomers.emplace_back(std::make_unique<ForkedChild>(
        [&worker, file](ForkedChild& self) { return newcomerInitializes(worker, self, file); }));
    const auto asked = std::chrono::steady_clock::now();
    newcomer.signal();
    ASSERT_TRUE(newcomer.waitForSignal());
    took.push_back(fmt::format("{:.2f} s", std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()));
    said.push_back(readAll(file));
    worker.process().stderrText();
  }
  EXPECT_GE(std::ranges::count(said, "session"), 3) << fmt::format("{}", fmt::join(said, ", "));
  RecordProperty("newcomers", fmt::format("{} (answered in {})", fmt::join(said, ", "), fmt::join(took, ", ")));
  for (auto& newcomer : newcomers) {
    newcomer->signal();
    EXPECT_EQ(newcomer->join(), 0);
  }
  slow.signal();
  EXPECT_EQ(slow.join(), 0);
}

INSTANTIATE_TEST_SUITE_P(HTTPHostileClients, SlowTakers,
                         ::testing::Values(SlowTaker{"OneBatchEach", 1, false}, SlowTaker{"FourBatchesEach", 4, false},
                                           SlowTaker{"PassedInFlight", 4, true}),
                         [](const ::testing::TestParamInfo<SlowTaker>& info) { return info.param.name; });

// One process holds this machine's connections idle (a worker of 256
// descriptors: 48), each having had an answer, and opens new ones without
// rest, each sending a request at once. Another process's system_info calls,
// each on a connection of its own sent the moment it connects, are each
// answered, with a result or busy: none of them is closed before its
// request is read to make room for the churning client's newcomers.
TEST(HTTPHostileClients, AChurningClientNeverClosesAnothersConnectionBeforeItsRequestIsRead) {
  constexpr int kCalls = 60;
  TempDir home;
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}}, 256);
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  ForkedChild churner([&](ForkedChild& self) {
    self.closeInheritedDescriptors();
    const std::string request = requestText(worker.post(kPing));
    std::atomic<bool> ready = false;
    for (int thread = 0; thread < 4; ++thread) {
      std::thread([&] {
        std::deque<OwnedFd> held;
        for (;;) {
          OwnedFd fd(connectRaw(worker.port()));
          if (fd.get() < 0) continue;
          (void)::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
          pollfd answer{fd.get(), POLLIN, 0};
          char head[512];
          if (::poll(&answer, 1, 2000) == 1) (void)::recv(fd.get(), head, sizeof head, 0);
          held.push_back(std::move(fd));
          if (held.size() > 12) {
            held.pop_front();
            ready = true;
          }
        }
      }).detach();
    }
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    self.signal();
    self.waitForSignal();
    return 0;
  });
  ASSERT_TRUE(churner.waitForSignal()) << "the churning client never got going";

  std::string session;
  for (int attempt = 0; attempt < 100 && session.empty(); ++attempt) {
    HTTPTestClient opener("127.0.0.1", worker.port());
    session = worker.initialize(opener, "victim");
  }
  ASSERT_FALSE(session.empty());
  int results = 0, busy = 0;
  std::vector<std::string> wrong;
  for (int i = 0; i < kCalls; ++i) {
    HTTPTestClient client("127.0.0.1", worker.port());
    client.send(worker.post(toolCall(10 + i, "system_info", json::object()).dump(), session));
    auto answer = client.readResponse(std::chrono::seconds(60));
    if (!answer) {
      wrong.push_back(fmt::format("call {} closed with no answer", i));
    } else if (answer->status == 503) {
      ++busy;
    } else if (answer->status == 200 && answer->json().contains("result")) {
      ++results;
    } else {
      wrong.push_back(fmt::format("call {}: HTTP {} {}", i, answer->status, answer->body.substr(0, 200)));
    }
  }
  EXPECT_EQ(wrong, std::vector<std::string>()) << results << " answered, " << busy << " busy";
  RecordProperty("figures", fmt::format("{} of {} answered, {} busy", results, kCalls, busy));
  churner.signal();
}

// Two processes each keep their share of this machine's connections at work
// (a worker of 256 descriptors: 24 each of the 48), 12 Waits and 12 searches
// sent again before they are answered, each holding as many of the address's
// waits as the other, and each connection closed made again at once. A third
// client is no client of theirs: tied above their even share, they make
// room for it, and its initialize gets a session, each of three times (asking
// again as it is told when their connections are nobody's yet, their
// processes not found: nobody's are never closed).
TEST(HTTPHostileClients, ClientsThatTieAboveTheirShareMakeRoomForANewcomer) {
  constexpr size_t kPlaces = 48;
  TempDir home;
  fillFolder(home, "tree", 200);
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}}, 256);
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  auto holder = [&](ForkedChild& self) -> int {
    self.closeInheritedDescriptors();
    std::vector<std::string> sessions;
    {
      HTTPTestClient opener("127.0.0.1", worker.port());
      for (int s = 0; s < 2; ++s) sessions.push_back(worker.initialize(opener, "holder"));
    }
    if (sessions[0].empty() || sessions[1].empty()) return 2;
    for (int i = 0; i < 12; ++i) {
      std::thread([&worker, session = sessions[0], i] {
        for (;;) {
          HTTPTestClient client("127.0.0.1", worker.port());
          client.send(worker.post(toolCall(i, "Wait", {{"seconds", 300}}).dump(), session));
          (void)client.readResponse(std::chrono::seconds(310));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }).detach();
      std::thread([&worker, session = sessions[1]] { keepSearching(worker, session, "~/tree"); }).detach();
    }
    self.waitForSignal();
    return 0;
  };
  ForkedChild first(holder);
  ForkedChild second(holder);
  // Every place held again (the newcomer before gone), or what was found.
  auto allHeld = [&] {
    size_t open = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      worker.process().stderrText();
      if ((open = openConnectionsOf(worker.port(), 3).size()) >= kPlaces) break;
    }
    return open;
  };
  std::vector<std::string> said;
  for (int n = 0; n < 3; ++n) {
    ASSERT_GE(allHeld(), kPlaces) << "the holders never held every place";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string file = home.file(fmt::format("newcomer-{}.txt", n));
    ForkedChild newcomer([&worker, file](ForkedChild& self) { return newcomerInitializes(worker, self, file, 5); });
    newcomer.signal();
    ASSERT_TRUE(newcomer.waitForSignal());
    said.push_back(readAll(file));
    newcomer.signal();
    EXPECT_EQ(newcomer.join(), 0);
  }
  EXPECT_EQ(said, std::vector<std::string>(3, "session"));
  first.signal();
  second.signal();
}

// ---- a crowd of processes on this machine before a new client ------------

// `count` processes on this machine that hold 64 descriptors each and never
// connect, as the body of a process of their own: says so once they all hold
// them, and ends them when it is signalled (or they end with it).
int holdIdleCrowd(int count, ForkedChild& self) {
  int ready[2];
  if (::pipe(ready) != 0) return 2;
  // Above the 64 each of them holds.
  const int readyRead = ::fcntl(ready[0], F_DUPFD, 100), readyWrite = ::fcntl(ready[1], F_DUPFD, 100);
  const pid_t parent = ::getpid();
  std::vector<pid_t> idle;
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (int i = 0; i < count; ++i) {
    // Each a small program of its own, started without copying this one's
    // memory (hundreds of copies of a test under the address sanitizer take
    // half a minute), which ends when this process does.
    const pid_t pid = ::vfork();
    if (pid < 0) return 3;
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      for (int fd = 0; fd < 64; ++fd) {
        if (fd != null) ::dup2(null, fd);
      }
      if (null < 64) ::fcntl(null, F_SETFD, 0);
      const char byte = 1;
      if (::write(readyWrite, &byte, 1) != 1) ::_exit(1);
      ::close_range(64, UINT_MAX, 0);
      ::execl("/bin/sleep", "sleep", "infinity", nullptr);
      ::_exit(1);
    }
    idle.push_back(pid);
  }
  for (int i = 0; i < count; ++i) {
    char byte;
    if (::read(readyRead, &byte, 1) != 1) return 4;
  }
  self.signal();
  self.waitForSignal();
  for (pid_t pid : idle) ::kill(pid, SIGKILL);
  for (pid_t pid : idle) ::waitpid(pid, nullptr, 0);
  return 0;
}

// Five hundred processes on this machine hold 64 descriptors each and never
// connect; one client keeps the 64 questions waiting for the user and
// another holds every place for calls that wait. A client that starts after
// them all, holding as few descriptors as a process just started, is told
// apart from them all the same: its question reaches the user, and its Wait
// is taken in and runs.
TEST(HTTPHostileClients, ACrowdOfIdleProcessesLeavesANewClientKnown) {
  if (auto refused = raiseDescriptorLimit(1200)) GTEST_SKIP() << *refused;
  TempDir home;
  markAppRunning(home.path());  // the test answers the questions
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  ForkedChild asker([&](ForkedChild& self) { return askEveryQuestion(worker, self); });
  ASSERT_TRUE(asker.waitForSignal());
  ASSERT_EQ(awaitQuestionsOf(worker, home.path(), "asker", kQuestionsAtOnce).size(), kQuestionsAtOnce);
  WaitHolder holder(worker, {"127.0.0.1"});
  ASSERT_TRUE(holder.ready()) << "the other client's Waits never filled its address's places: " << holder.release();
  // The crowd gathers once the other clients hold their places, before the
  // newcomer starts.
  ForkedChild crowd([](ForkedChild& self) { return holdIdleCrowd(500, self); });
  ASSERT_TRUE(crowd.waitForSignal()) << crowd.join();

  // What the newcomer was answered, for when it fails.
  const std::string answers = home.file("newcomer-answers.txt");
  ForkedChild newcomer([&](ForkedChild& self) {
    self.closeInheritedDescriptors();
    SessionClient client(worker, "newcomer");
    if (client.id().empty()) return 2;
    json written = client.call("files_write", {{"path", "~/newcomer.txt"}, {"content", "mine"}});
    json waited = client.call("Wait", {{"seconds", 1}});
    std::ofstream(answers) << "files_write: " << sentenceOf(written) << "\nWait: " << sentenceOf(waited);
    return !written.value("isError", true) && sentenceOf(waited) == "Waited 1.0s" ? 0 : 3;
  });
  auto asked = awaitQuestionsOf(worker, home.path(), "newcomer", 1, std::chrono::seconds(20));
  if (!asked.empty()) answerQuestion(home.path(), asked.front(), "allowOnce");
  const int status = newcomer.join();
  std::ifstream said(answers);
  const std::string told(std::istreambuf_iterator<char>(said), {});
  EXPECT_FALSE(asked.empty()) << "no question reached the user; the newcomer was answered " << told;
  EXPECT_EQ(status, 0) << told;
  std::ifstream landed(home.file("newcomer.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(landed), {}), "mine");

  crowd.signal();
  EXPECT_EQ(crowd.join(), 0);
  EXPECT_EQ(holder.release(), 0);
  asker.signal();
  EXPECT_EQ(asker.join(), 0);
}

// Four clients on this machine, each a process of its own, one after
// another keep as many questions waiting as they may (their shares: 64, 32,
// 21 and 11, all 128 the clients may ask at once) and hold them until each
// is signalled; what went wrong when one could not.
std::optional<std::string> askAllFourShares(HTTPWorkerProcess& worker, const std::filesystem::path& mailbox,
                                            std::vector<std::unique_ptr<ForkedChild>>& askers) {
  for (const size_t share : {64, 32, 21, 11}) {
    const std::string name = "asker-" + std::to_string(askers.size() + 1);
    askers.push_back(std::make_unique<ForkedChild>([&worker, &mailbox, name, share](ForkedChild& self) {
      HTTPTestClient opener("127.0.0.1", worker.port());
      std::vector<std::unique_ptr<HTTPTestClient>> asked;
      std::string session;
      for (size_t i = 0; i < share; ++i) {
        if (i % 16 == 0 && (session = worker.initialize(opener, name)).empty()) return 2;
        auto& client = asked.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
        client->send(worker.post(
            toolCall(static_cast<int>(i), "files_write", {{"path", fmt::format("~/{}-{}.txt", name, i)}, {"content", "x"}})
                .dump(),
            session));
      }
      for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
           questionsFrom(mailbox, name).size() < share;) {
        if (std::chrono::steady_clock::now() > until) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      self.signal();
      self.waitForSignal();
      return 0;
    }));
    // Each question is announced on the worker's standard error, each refusal
    // too: the pipe is kept from filling meanwhile.
    std::atomic<bool> ready = false;
    std::thread drain([&] {
      while (!ready) {
        worker.process().stderrText();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    const bool asked = askers.back()->waitForSignal();
    ready = true;
    drain.join();
    if (!asked) return fmt::format("{}: {}", name, askers.back()->join());
  }
  return std::nullopt;
}

// Four clients on this machine, each a process of its own, one after
// another keep as many questions waiting as they may (their shares: 64, 32,
// 21 and 11, all 128 the clients may ask at once): a fifth client that has
// none waiting still has its question reach the user.
TEST(HTTPHostileClients, FourLocalClientsAskingAllTheyMayLeaveAFifthAQuestion) {
  if (auto refused = raiseDescriptorLimit(1200)) GTEST_SKIP() << *refused;
  TempDir home;
  // Prompt mode, and an application that could answer but does not: the
  // questions wait until this test answers them.
  markAppRunning(home.path());
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  const std::filesystem::path mailbox = std::filesystem::path(home.path()) / ".nurlo/runtime/confirmations";

  std::vector<std::unique_ptr<ForkedChild>> askers;
  if (auto failed = askAllFourShares(worker, mailbox, askers)) FAIL() << *failed;

  SessionClient fifth(worker, "fifth");
  ASSERT_FALSE(fifth.id().empty());
  fifth.startCall("files_write", {{"path", "~/fifth.txt"}, {"content", "mine"}});
  std::vector<json> asked;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       asked.empty() && std::chrono::steady_clock::now() < until;) {
    worker.process().stderrText();
    asked = questionsFrom(mailbox, "fifth");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (asked.empty()) {
    ADD_FAILURE() << "no question reached the user; the call answered: " << sentenceOf(fifth.awaitResult());
  } else {
    std::ofstream(mailbox / (asked.front()["id"].get<std::string>() + ".answer"))
        << json{{"at", "2026-01-01T00:00:00Z"}, {"choice", "allowOnce"}}.dump();
    json written = fifth.awaitResult();
    EXPECT_FALSE(written.value("isError", true)) << written;
  }
  for (auto& asker : askers) {
    asker->signal();
    EXPECT_EQ(asker->join(), 0);
  }
}

// The questions waiting in the mailbox, from any client.
size_t questionsWaiting(const std::filesystem::path& mailbox) {
  size_t count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(mailbox, ignored)) count += entry.path().extension() == ".json";
  return count;
}

// How a client that asks leaves: it closes at once, or with more requests
// sent behind its call than the server buffers, so that the server, no longer
// reading, meets no end of the connection behind them.
enum class Leaving { closes, behindPipelinedBytes };

class GoneAskers : public ::testing::TestWithParam<Leaving> {};

// Beside four clients holding the 128 questions the clients may ask at once,
// 130 more, each a process of its own, ask one question each and exit: nobody
// is left to be told the answers, so their questions are withdrawn with them
// and nothing they asked for is done, even when an answer comes; a new
// client's question reaches the user.
TEST_P(GoneAskers, QuestionsOfClientsThatHaveGoneLeaveANewClientAQuestion) {
  const Leaving leaving = GetParam();
  if (auto refused = raiseDescriptorLimit(1200)) GTEST_SKIP() << *refused;
  TempDir home;
  markAppRunning(home.path());  // the test answers the questions
  // Every question could wait out the whole test unanswered.
  std::filesystem::create_directories(std::filesystem::path(home.path()) / ".nurlo");
  std::ofstream(home.file(".nurlo/config.json")) << R"({"policy": {"confirmation_timeout": 300}})";
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "prompt"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  const std::filesystem::path mailbox = std::filesystem::path(home.path()) / ".nurlo/runtime/confirmations";
  std::vector<std::unique_ptr<ForkedChild>> askers;
  if (auto failed = askAllFourShares(worker, mailbox, askers)) FAIL() << *failed;

  constexpr int kGone = 130;
  std::vector<std::unique_ptr<ForkedChild>> gone;
  for (int i = 0; i < kGone; ++i) {
    gone.push_back(std::make_unique<ForkedChild>([&worker, i, leaving](ForkedChild& self) {
      self.closeInheritedDescriptors();
      HTTPTestClient opener("127.0.0.1", worker.port());
      const std::string session = worker.initialize(opener, fmt::format("gone-{}", i));
      if (session.empty()) return 2;
      HTTPTestClient asker("127.0.0.1", worker.port());
      asker.send(worker.post(toolCall(1, "files_write", {{"path", fmt::format("~/gone-{}.txt", i)}, {"content", "x"}}).dump(),
                             session));
      if (leaving == Leaving::behindPipelinedBytes) {
        // The start of a next request, just past the 256 KiB the server
        // reads ahead: the rest waits in its kernel, and the close behind it.
        asker.sendRaw("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Content-Length: 1000000\r\n\r\n" +
                      std::string(257 * 1024, ' '));
      }
      self.signal();
      self.waitForSignal();
      return 0;  // its sockets close as it exits, its question still waiting
    }));
  }
  // Each question is announced on the worker's standard error, each refusal
  // too: the pipe is kept from filling while they come.
  std::atomic<bool> sent = false;
  std::thread drain([&] {
    while (!sent) {
      worker.process().stderrText();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  bool allSent = true;
  for (auto& child : gone) allSent = child->waitForSignal() && allSent;
  // All 256 the process asks at once: two of the 130 were refused.
  size_t waiting = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       allSent && (waiting = questionsWaiting(mailbox)) < 256 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  sent = true;
  drain.join();
  ASSERT_TRUE(allSent) << "a client could not send its call";
  ASSERT_EQ(waiting, 256u);
  std::vector<json> left;
  for (int i = 0; i < kGone; ++i) {
    for (auto& question : questionsFrom(mailbox, fmt::format("gone-{}", i))) left.push_back(std::move(question));
  }
  for (auto& child : gone) child->signal();
  for (auto& child : gone) EXPECT_EQ(child->join(), 0);

  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       (waiting = questionsWaiting(mailbox)) > 128 && std::chrono::steady_clock::now() < until;) {
    worker.process().stderrText();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(waiting, 128u) << "the questions of clients that have gone still wait";

  SessionClient newcomer(worker, "newcomer");
  ASSERT_FALSE(newcomer.id().empty());
  newcomer.startCall("files_write", {{"path", "~/newcomer.txt"}, {"content", "mine"}});
  auto asked = awaitQuestionsOf(worker, home.path(), "newcomer", 1, std::chrono::seconds(20));
  // An answer that comes now is nobody's: answered before the newcomer's,
  // it would have been acted on by the time the newcomer's is.
  for (const auto& question : left) answerQuestion(home.path(), question, "allowOnce");
  if (asked.empty()) {
    ADD_FAILURE() << "no question reached the user; the call answered: " << sentenceOf(newcomer.awaitResult());
  } else {
    answerQuestion(home.path(), asked.front(), "allowOnce");
    json written = newcomer.awaitResult();
    EXPECT_FALSE(written.value("isError", true)) << written;
    std::ifstream landed(home.file("newcomer.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(landed), {}), "mine");
  }
  std::vector<std::string> written;
  for (int i = 0; i < kGone; ++i) {
    if (std::filesystem::exists(home.file(fmt::format("gone-{}.txt", i)))) written.push_back(fmt::format("gone-{}", i));
  }
  EXPECT_TRUE(written.empty()) << "done for clients that had gone: " << fmt::format("{}", fmt::join(written, ", "));
  for (auto& asker : askers) {
    asker->signal();
    EXPECT_EQ(asker->join(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(HTTPHostileClients, GoneAskers,
                         ::testing::Values(Leaving::closes, Leaving::behindPipelinedBytes),
                         [](const ::testing::TestParamInfo<Leaving>& info) {
                           return info.param == Leaving::closes ? "Closing" : "ClosingBehindPipelinedBytes";
                         });

}  // namespace
}  // namespace nurlo::testing
