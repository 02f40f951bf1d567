// Input no client should send, over stdio and HTTP: each gets an error
// answer, and the worker goes on serving.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "testing/http_test_client.h"
#include "testing/nurlo_process.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const std::string kDeep = nested(100000);
const std::string kTooDeep = "Invalid Request: the message nests more than 256 levels deep";

// Messages whose members have the wrong types, each with the id its answer
// carries and the error code.
struct Malformed {
  std::string text;
  json id;
  int code;
  bool message = true;  // a JSON-RPC message all the same: only its id or params are wrong
};
// Requests other than initialize and ping wait for initialize, so the table is
// answered in two halves with the one good initialize between them.
const std::vector<Malformed> kBeforeInitialize = {
    {R"({"jsonrpc":1})", nullptr, -32600, false},
    {R"({"jsonrpc":1,"id":1,"method":"ping"})", 1, -32600, false},
    {R"({"jsonrpc":null,"id":2,"method":"tools/list"})", 2, -32600, false},
    {R"({"jsonrpc":"2.0","id":3,"method":3})", 3, -32600, false},
    {R"({"jsonrpc":"2.0","id":{"x":[]},"method":"ping"})", nullptr, -32600},
    {R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":"all"})", 4, -32600, false},
    {R"({"jsonrpc":"2.0","id":5,"method":"initialize","params":{"protocolVersion":20250618}})", 5, -32602},
    {R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{"clientInfo":{"name":[]}}})", 6, -32602},
};
const std::vector<Malformed> kAfterInitialize = {
    {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":7}})", 7, -32602},
    {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"Wait","arguments":"x"}})", 8, -32602},
    {R"({"jsonrpc":"2.0","id":9,"method":"resources/read","params":{"uri":9}})", 9, -32602},
    // A message refused unread for its depth is still answered under the id
    // at its head, or at its end where the SDK writes it.
    {R"({"jsonrpc":"2.0","id":10,"method":"ping","params":{"deep":)" + kDeep + "}}", 10, -32600},
    {R"({"jsonrpc":"2.0","id":"arrays-257","method":"ping","params":)" + nested(257) + "}", "arrays-257", -32600},
    {R"({"method":"ping","params":{"deep":)" + nested(257) + R"(},"jsonrpc":"2.0","id":12})", 12, -32600},
    {R"({"jsonrpc":"2.0","id":)" + kDeep + R"(,"method":"ping"})", nullptr, -32600},
    {"{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"ping\",\"params\":{\"a\":\"\xff\"}}", nullptr, -32700},
};

TEST(HostileInput, StdioAnswersMalformedMessagesAndKeepsServing) {
  NurloProcess worker({});
  auto expectRefused = [&](const std::vector<Malformed>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text.substr(0, 120));
      worker.sendLine(c.text);
      auto reply = worker.readMessage(std::chrono::seconds(60));
      ASSERT_TRUE(reply) << worker.stderrText();
      EXPECT_EQ((*reply)["id"], c.id);
      EXPECT_EQ((*reply)["error"]["code"], c.code);
    }
  };
  expectRefused(kBeforeInitialize);
  EXPECT_EQ(worker.request("initialize", initializeParams("after"))["result"]["serverInfo"]["name"], "nurlo");
  expectRefused(kAfterInitialize);
  worker.sendLine(kDeep);
  auto reply = worker.readMessage(std::chrono::seconds(60));
  ASSERT_TRUE(reply) << worker.stderrText();
  EXPECT_EQ((*reply)["error"]["message"], kTooDeep);

  EXPECT_EQ(worker.request("ping")["result"], json::object());
  EXPECT_TRUE(worker.request("tools/list")["result"]["tools"].is_array());
}

class HTTPWorker {
 public:
  explicit HTTPWorker(std::vector<std::string> extra = {}) : port_(freeLocalPort()) {
    std::vector<std::string> args = {"--transport", "http", "--port", std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    process_.emplace(NurloProcess::Options{.args = args});
    listening_ = process_->waitForStderr("Listening on http://");
  }

  int port() const { return port_; }
  bool listening() const { return listening_; }
  NurloProcess& process() { return *process_; }

  HTTPTestRequest post(const std::string& body, const std::optional<std::string>& session = std::nullopt,
                       const std::optional<std::string>& key = std::nullopt) const {
    HTTPTestRequest request{"POST", "/mcp", mcpPostHeaders(port_), body};
    if (session) request.headers.emplace_back("MCP-Session-Id", *session);
    if (key) request.headers.emplace_back("Authorization", "Bearer " + *key);
    return request;
  }

  // A new session's id.
  std::string initialize(HTTPTestClient& client, const std::optional<std::string>& key = std::nullopt) {
    json message = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", initializeParams()}};
    auto response = client.exchange(post(message.dump(), std::nullopt, key));
    EXPECT_TRUE(response);
    if (!response) return "";
    EXPECT_EQ(response->status, 200) << response->body;
    return response->header("MCP-Session-Id").value_or("");
  }

  void expectPingAnswered(HTTPTestClient& client, const std::string& session,
                          const std::optional<std::string>& key = std::nullopt) {
    auto answer = client.exchange(post(R"({"jsonrpc":"2.0","id":"p","method":"ping"})", session, key));
    ASSERT_TRUE(answer) << process_->stderrText();
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->json()["id"], "p");
  }

 private:
  int port_;
  std::optional<NurloProcess> process_;
  bool listening_ = false;
};

// The body of a refusal is a JSON-RPC error object.
json errorBody(const std::optional<HTTPTestResponse>& response) {
  if (!response) return json();
  EXPECT_EQ(response->header("Content-Type"), "application/json");
  return json::parse(response->body);
}

TEST(HostileInput, HTTPRefusesMalformedMessagesAndKeepsServing) {
  HTTPWorker worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient client("127.0.0.1", worker.port());
  std::string session = worker.initialize(client);
  ASSERT_FALSE(session.empty());

  // Without a session id, as a would-be initialize request; then on the session.
  for (const std::string& body :
       {std::string(R"({"jsonrpc":1,"id":1,"method":"initialize"})"),
        std::string(R"([{"jsonrpc":2,"method":"initialize","id":1}])"),
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"a":)" + kDeep + "}}"}) {
    SCOPED_TRACE(body.substr(0, 80));
    auto refused = client.exchange(worker.post(body));
    ASSERT_TRUE(refused) << worker.process().stderrText();
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(errorBody(refused)["error"]["code"].is_number(), true);
  }
  std::vector<Malformed> all = kBeforeInitialize;
  all.insert(all.end(), kAfterInitialize.begin(), kAfterInitialize.end());
  for (const auto& c : all) {
    SCOPED_TRACE(c.text.substr(0, 120));
    auto refused = client.exchange(worker.post(c.text, session));
    ASSERT_TRUE(refused) << worker.process().stderrText();
    bool initializes = c.text.find(R"("initialize")") != std::string::npos;
    bool deep = c.text.find("[[[[") != std::string::npos;
    // An object that is a JSON-RPC message reaches the server object, which
    // refuses a malformed one on its own, under its id; one that is no
    // message, a second initialize, text too deep to read and text that is
    // no JSON are refused whole.
    if (!initializes && !deep && c.code != -32700 && c.message) {
      EXPECT_EQ(refused->status, 200);
      EXPECT_EQ(refused->json()["error"]["code"], c.code);
      EXPECT_EQ(refused->json()["id"], c.id);
    } else {
      EXPECT_EQ(refused->status, 400);
      EXPECT_TRUE(errorBody(refused)["error"]["message"].is_string());
      // One refused for its depth carries the id the stdio worker answers with.
      if (deep) {
        EXPECT_EQ(errorBody(refused)["id"], c.id);
      }
    }
  }
  auto deep = client.exchange(worker.post(kDeep, session));
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->status, 400);
  EXPECT_EQ(errorBody(deep)["error"]["message"], kTooDeep);

  worker.expectPingAnswered(client, session);
  HTTPTestClient other("127.0.0.1", worker.port());
  worker.expectPingAnswered(other, worker.initialize(other));
}

// Ids no request can be answered under (MCP's are strings and integers):
// written as they are, since a reader would turn them into other numbers.
const std::vector<std::string> kUnanswerableIds = {"18446744073709551616", std::string(300, '9'), "1e2", "1.5",
                                                   "-0.0", "null", "true", R"({"x":[]})"};

// A batch of 20 requests, the one at `bad` under `id`, the others under
// "r0" .. "r19": tool calls and pings.
std::string batchWithBadId(size_t bad, const std::string& id) {
  std::string batch = "[";
  for (size_t member = 0; member < 20; ++member) {
    const std::string ownId = member == bad ? id : json(fmt::format("r{}", member)).dump();
    batch += (member ? "," : "") +
             (member % 2 ? fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", ownId)
                         : fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call",)"
                                       R"("params":{{"name":"system_info","arguments":{{}}}}}})",
                                       ownId));
  }
  return batch + "]";
}

// The batch's answers: the 19 sound requests under their own ids, and the
// one under `id` refused as an invalid request under null.
void expectRefusedAlone(const json& answers, size_t bad) {
  ASSERT_TRUE(answers.is_array()) << answers.dump().substr(0, 300);
  std::set<std::string> answered;
  int refused = 0;
  for (const json& answer : answers) {
    if (!answer["id"].is_string()) {
      ++refused;
      EXPECT_TRUE(answer["id"].is_null()) << answer;
      EXPECT_EQ(answer["error"]["code"], -32600) << answer;
      EXPECT_EQ(answer["error"]["message"], "Invalid Request") << answer;
      continue;
    }
    EXPECT_TRUE(answer.contains("result")) << answer;
    answered.insert(answer["id"].get<std::string>());
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(answered.size(), 19u);
  EXPECT_FALSE(answered.contains(fmt::format("r{}", bad)));
}

TEST(HostileInput, ARequestWhoseIdCannotBeAnsweredIsRefusedAloneUnderNull) {
  NurloProcess stdio({});
  stdio.request("initialize", initializeParams());
  HTTPWorker http;
  ASSERT_TRUE(http.listening()) << http.process().stderrText();
  HTTPTestClient client("127.0.0.1", http.port());
  const std::string session = http.initialize(client);
  ASSERT_FALSE(session.empty());

  for (size_t i = 0; i < kUnanswerableIds.size(); ++i) {
    const std::string& id = kUnanswerableIds[i];
    SCOPED_TRACE(id.substr(0, 40));
    const std::string lone = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
    const std::string batch = batchWithBadId(i * 7 % 20, id);

    stdio.sendLine(lone);
    auto refused = stdio.readMessage(std::chrono::seconds(60));
    ASSERT_TRUE(refused) << stdio.stderrText();
    EXPECT_TRUE((*refused)["id"].is_null()) << refused->dump();
    EXPECT_EQ((*refused)["error"]["code"], -32600);
    stdio.sendLine(batch);
    auto answers = stdio.readMessage(std::chrono::seconds(60));
    ASSERT_TRUE(answers) << stdio.stderrText();
    expectRefusedAlone(*answers, i * 7 % 20);

    auto loneOverHTTP = client.exchange(http.post(lone, session));
    ASSERT_TRUE(loneOverHTTP) << http.process().stderrText();
    EXPECT_EQ(loneOverHTTP->status, 200) << loneOverHTTP->body;
    EXPECT_TRUE(loneOverHTTP->json()["id"].is_null()) << loneOverHTTP->body;
    EXPECT_EQ(loneOverHTTP->json()["error"]["code"], -32600) << loneOverHTTP->body;
    auto batchOverHTTP = client.exchange(http.post(batch, session));
    ASSERT_TRUE(batchOverHTTP) << http.process().stderrText();
    EXPECT_EQ(batchOverHTTP->status, 200) << batchOverHTTP->body;
    expectRefusedAlone(batchOverHTTP->json(), i * 7 % 20);
  }
}

// A batch member is refused on its own whatever its shape, over both
// transports: one that is no request, and one holding a value JSON allows but
// no reader here holds (a number past a double's range, half a surrogate
// pair), which leaves the rest of the text readable. Sent alone over HTTP, an
// object that is no JSON-RPC message is refused whole, as a body that is no
// object is; one refused for a value it holds is answered as in a batch.
TEST(HostileInput, ABatchMemberOfAnyShapeIsRefusedAlone) {
  NurloProcess stdio({});
  stdio.request("initialize", initializeParams());
  HTTPWorker http;
  ASSERT_TRUE(http.listening()) << http.process().stderrText();
  HTTPTestClient client("127.0.0.1", http.port());
  const std::string session = http.initialize(client);
  ASSERT_FALSE(session.empty());

  const std::string unreadable =
      "Invalid Request: the message holds a number past a double's range or an unpaired surrogate escape (\\ud800 "
      "to \\udfff), which this server does not read";
  struct Shape {
    std::string name;
    std::string member;
    json id;  // what the member is answered under
    std::string message;
    bool noMessage = false;  // alone over HTTP: refused whole
  };
  const Shape shapes[] = {
      {"a method that is no string", R"({"jsonrpc":"2.0","id":7,"method":7})", 7, "Invalid Request", true},
      {"no method", R"({"jsonrpc":"2.0","id":7})", 7, "Invalid Request", true},
      {"another version", R"({"jsonrpc":"1.0","id":7,"method":"ping"})", 7, "Invalid Request", true},
      {"params neither object nor array", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":5})", 7,
       "Invalid Request", true},
      {"an id past a double's range", R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})", nullptr, unreadable},
      {"an id of 400 nines", R"({"jsonrpc":"2.0","id":)" + std::string(400, '9') + R"(,"method":"ping"})", nullptr,
       unreadable},
      {"params past a double's range", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"n":-1E+400}})", 7,
       unreadable},
      {"a lone high surrogate in params", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"t":"\ud800"}})", 7,
       unreadable},
      {"a lone low surrogate in a key", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"\udc00":1}})", 7,
       unreadable},
      {"a lone surrogate in the id", R"({"jsonrpc":"2.0","id":"\ud800x","method":"ping"})", nullptr, unreadable},
  };
  // The answer to a body that is no JSON-RPC message at all.
  auto noMessage = client.exchange(http.post("[7]", session));
  ASSERT_TRUE(noMessage);
  ASSERT_EQ(noMessage->status, 400);
  ASSERT_EQ(noMessage->errorMessage(), "Parse error: Invalid JSON: Invalid JSON-RPC message");
  const auto batchOf = [](const std::string& eighth) {
    std::string batch = "[";
    for (size_t member = 0; member < 20; ++member) {
      batch += member ? "," : "";
      batch += member == 7 ? eighth : fmt::format(R"({{"jsonrpc":"2.0","id":"r{}","method":"ping"}})", member);
    }
    return batch + "]";
  };
  const auto expectAnswered = [](const json& answers, const Shape& shape) {
    ASSERT_TRUE(answers.is_array()) << answers.dump().substr(0, 300);
    std::set<std::string> answered;
    int refused = 0;
    for (const json& answer : answers) {
      if (answer.contains("result") && answer["id"].is_string()) {
        answered.insert(answer["id"].get<std::string>());
        continue;
      }
      ++refused;
      EXPECT_EQ(answer["id"], shape.id) << answer;
      EXPECT_EQ(answer["error"]["code"], -32600) << answer;
      EXPECT_EQ(answer["error"]["message"], shape.message) << answer;
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(answered.size(), 19u);
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    stdio.sendLine(batchOf(shape.member));
    auto overStdio = stdio.readMessage(std::chrono::seconds(60));
    ASSERT_TRUE(overStdio) << stdio.stderrText();
    {
      SCOPED_TRACE("stdio");
      expectAnswered(*overStdio, shape);
    }
    auto overHTTP = client.exchange(http.post(batchOf(shape.member), session));
    ASSERT_TRUE(overHTTP) << http.process().stderrText();
    SCOPED_TRACE("HTTP");
    EXPECT_EQ(overHTTP->status, 200) << overHTTP->body;
    if (overHTTP->status == 200) expectAnswered(overHTTP->json(), shape);
    auto lone = client.exchange(http.post(shape.member, session));
    ASSERT_TRUE(lone) << http.process().stderrText();
    if (shape.noMessage) {
      EXPECT_EQ(lone->status, 400) << lone->body;
      EXPECT_EQ(lone->body, noMessage->body);
    } else {
      EXPECT_EQ(lone->status, 200) << lone->body;
      EXPECT_EQ(lone->json()["id"], shape.id) << lone->body;
      EXPECT_EQ(lone->json()["error"]["message"], shape.message) << lone->body;
    }
  }
}

TEST(HostileInput, AProtocolVersionThatIsNotUTF8GetsA400WithAJSONBody) {
  HTTPWorker worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient first("127.0.0.1", worker.port());
  HTTPTestClient second("127.0.0.1", worker.port());
  std::string one = worker.initialize(first);
  std::string two = worker.initialize(second);

  auto request = worker.post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})", one);
  request.headers.emplace_back("MCP-Protocol-Version", "2025-\xc3\x28\xff\xfe-" + std::string(4000, '9'));
  auto refused = first.exchange(request);
  ASSERT_TRUE(refused) << worker.process().stderrText();
  EXPECT_EQ(refused->status, 400);
  json body = errorBody(refused);  // strict parse: valid UTF-8 and JSON
  std::string message = body["error"]["message"];
  EXPECT_TRUE(message.starts_with("Invalid Request: Bad Request: Unsupported protocol version: 2025-\xef\xbf\xbd"))
      << message;
  EXPECT_LT(message.size(), 300u);

  worker.expectPingAnswered(second, two);
  worker.expectPingAnswered(first, one);
}

}  // namespace
}  // namespace nurlo::testing
