#include "mcp/server.h"

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/worker_pool.h"

#include "testing/cpu_time.h"

namespace nurlo::mcp {
namespace {

using nlohmann::json;

std::shared_ptr<Server> makeServer() {
  Server::Capabilities capabilities;
  capabilities.tools = true;
  auto server = Server::make({"t", "1", std::nullopt}, "", capabilities, Server::Configuration{});
  server->registerHandler("echo", [](const Value& params) { return params; });
  server->registerHandler("fail", [](const Value&) -> Value {
    throw JsonRpc::Error{JsonRpc::kInvalidParams, "x is required", std::nullopt};
  });
  server->registerHandler("throw", [](const Value&) -> Value { throw std::runtime_error("broken"); });
  server->registerHandler("throw-int", [](const Value&) -> Value { throw 7; });
  server->registerHandler("throw-later", [](const Value&) -> Value { throw 8; }, /*concurrent=*/true);
  return server;
}

// Handles the text and returns the reply, or null when none came.
json roundTrip(Server& server, const std::string& text) {
  json answer;
  server.handleText(text, [&](Value reply) { answer = std::move(reply); });
  return answer;
}

TEST(McpServer, RoutesRequestsAndReportsErrors) {
  auto server = makeServer();
  EXPECT_EQ(roundTrip(*server, R"({"jsonrpc":"2.0","id":"a","method":"echo","params":{"k":1}})"),
            json::parse(R"({"jsonrpc":"2.0","id":"a","result":{"k":1}})"));
  EXPECT_EQ(roundTrip(*server, R"({"jsonrpc":"2.0","id":2,"method":"fail"})")["error"],
            json::parse(R"({"code":-32602,"message":"x is required"})"));
  EXPECT_EQ(roundTrip(*server, R"({"jsonrpc":"2.0","id":3,"method":"nope"})")["error"]["code"], -32601);
  EXPECT_EQ(roundTrip(*server, R"({"jsonrpc":"2.0","id":4})")["error"]["code"], -32600);
  EXPECT_EQ(roundTrip(*server, R"({"id":5,"method":"echo"})")["error"]["code"], -32600);
  EXPECT_TRUE(roundTrip(*server, R"({"jsonrpc":"2.0","method":"echo"})").is_null());
  EXPECT_TRUE(roundTrip(*server, R"({"jsonrpc":"2.0","id":9,"result":{}})").is_null());
}

TEST(McpServer, AnswersABatchWithOneArray) {
  auto server = makeServer();
  json reply = roundTrip(*server, R"([{"jsonrpc":"2.0","id":1,"method":"ping"},
                                      {"jsonrpc":"2.0","method":"notifications/initialized"},
                                      {"jsonrpc":"2.0","id":2,"method":"echo","params":{}}])");
  ASSERT_TRUE(reply.is_array());
  EXPECT_EQ(reply.size(), 2u);
  EXPECT_EQ(roundTrip(*server, "[]")["error"]["code"], -32600);
  EXPECT_TRUE(roundTrip(*server, R"([{"jsonrpc":"2.0","method":"x"}])").is_null());
}

// Answers of a megabyte each: once a batch's answers pass 4 MiB, the
// requests of it not yet begun are not run but refused under their own ids,
// whether they run at once or wait for a thread (here one at a time); a call
// already begun, notifications and malformed members are handled as in any
// batch.
TEST(McpServer, ABatchStopsRunningRequestsOnceItsAnswersPassTheBound) {
  const json tooLarge = {{"code", -32600},
                         {"message",
                          "Invalid Request: the answers to this batch are longer than 4 MiB, so this request was not run. "
                          "Send it again on its own or in a smaller batch."}};
  for (const bool concurrent : {false, true}) {
    SCOPED_TRACE(concurrent ? "waiting for a thread" : "at once");
    auto server = Server::make({"t", "1", std::nullopt}, "", {},
                               Server::Configuration{.maxConcurrentCalls = concurrent ? 1u : 0u});
    std::atomic<int> runs = 0;
    server->registerSerializedHandler(
        "big",
        [&](const Value&, std::string& result) {
          ++runs;
          result += '"' + std::string(1'000'000, 'x') + '"';
        },
        concurrent);
    server->registerHandler("later", [](const Value&) { return Value("later"); }, /*concurrent=*/true);
    std::string batch = R"([{"jsonrpc":"2.0","id":"early","method":"later"})";
    for (int id = 1; id <= 8; ++id) {
      batch += fmt::format(R"(,{{"jsonrpc":"2.0","id":{},"method":"big"}})", id);
      if (id == 6) {
        batch += R"(,{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":"p","method":"ping"})";
        batch += R"(,{"id":"malformed"})";
      }
    }
    std::promise<json> reply;
    server->handleText(batch + "]", [&](Value answer) { reply.set_value(std::move(answer)); });
    auto answered = reply.get_future();
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const json answers = answered.get();
    ASSERT_TRUE(answers.is_array());
    EXPECT_EQ(runs.load(), 5);
    std::map<json, json> byId;
    for (const json& answer : answers) byId[answer["id"]] = answer.contains("error") ? answer["error"] : json("ran");
    const std::map<json, json> expected = {
        {"early", "ran"}, {1, "ran"}, {2, "ran"}, {3, "ran"}, {4, "ran"}, {5, "ran"}, {6, tooLarge},
        // A ping is answered at once, before the calls queued ahead of it ran.
        {"p", concurrent ? json("ran") : tooLarge}, {"malformed", {{"code", -32600}, {"message", "Invalid Request"}}},
        {7, tooLarge}, {8, tooLarge},
    };
    EXPECT_EQ(answers.size(), expected.size());
    for (const auto& [id, outcome] : expected) EXPECT_EQ(byId[id], outcome) << id;
    server->waitUntilCompleted();
  }
}

// `member` repeated into a batch of at most 4 MiB, after `head` (members and
// their commas).
std::string batchUpTo4MiB(const std::string& head, const std::string& member) {
  constexpr size_t kLongest = 4 * 1024 * 1024;
  std::string batch = "[" + head + member;
  while (batch.size() + member.size() + 2 <= kLongest) batch += "," + member;
  return batch + "]";
}

// Whatever its members, a batch's answer stays within twice its bound and
// costs a fraction of a second: past 4 MiB of answers a request is refused
// under its id, and past 5 MiB every further member, invalid ones included,
// is left to one closing error that says how many have no answer.
TEST(McpServer, ABatchsAnswerStaysWithinTwiceItsBoundWhateverItsMembers) {
  auto server = makeServer();
  server->registerSerializedHandler(
      "big", [](const Value&, std::string& result) { result += '"' + std::string(1'000'000, 'x') + '"'; });
  std::string bigs;
  for (int id = 1; id <= 6; ++id) bigs += fmt::format(R"({{"jsonrpc":"2.0","id":"big{}","method":"big"}},)", id);
  const struct {
    const char* name;
    std::string batch;
  } cases[] = {
      {"numbers", batchUpTo4MiB("", "1")},
      {"empty objects", batchUpTo4MiB("", "{}")},
      {"nested arrays", batchUpTo4MiB("", "[[]]")},
      {"pings behind large answers", batchUpTo4MiB(bigs, R"({"jsonrpc":"2.0","id":7,"method":"ping"})")},
  };
  // The address sanitizer makes reading and writing JSON several times
  // slower, the thread sanitizer tenfold and more: there the bound only tells
  // seconds from minutes.
#if defined(__SANITIZE_ADDRESS__)
  constexpr auto kProcessorTime = std::chrono::seconds(4);
#elif defined(__SANITIZE_THREAD__)
  constexpr auto kProcessorTime = std::chrono::seconds(30);
#else
  constexpr auto kProcessorTime = std::chrono::seconds(1);
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = JsonRpc::parse(c.batch);
    ASSERT_TRUE(message);
    const size_t members = message->size();
    std::string wire;
    const auto spent = testing::threadCpuTime(
        [&] { server->handleWire(std::move(*message), [&](std::string reply) { wire = std::move(reply); }); });
    EXPECT_LT(spent, kProcessorTime);
    EXPECT_LE(wire.size(), 8u * 1024 * 1024);
    const json answers = json::parse(wire, nullptr, false);
    ASSERT_TRUE(answers.is_array()) << wire.substr(0, 300);
    size_t ran = 0, refused = 0, closing = 0, unanswered = 0;
    std::map<json, bool> results;
    for (const json& answer : answers) {
      results[answer["id"]] = answer.contains("result");
      const std::string words = answer.contains("error") ? answer["error"].value("message", "") : "";
      if (answer["id"].is_null() && words.starts_with("Invalid Request: the answers to this batch are longer than "
                                                      "4 MiB, so the ")) {
        ++closing;
        unanswered = std::stoul(words.substr(words.find("so the ") + 7));
        EXPECT_NE(words.find(" members of it that have no answer here were not run. Send those again"),
                  std::string::npos)
            << words;
      } else if (words.find("so this request was not run") != std::string::npos) {
        ++refused;
      } else {
        ++ran;
      }
    }
    EXPECT_EQ(closing, 1u);
    EXPECT_GT(ran, 0u);
    EXPECT_EQ(ran + refused + unanswered, members) << ran << " ran, " << refused << " refused";
    // The calls begun before the bound was passed are answered as run.
    if (c.batch.starts_with("[" + bigs)) {
      EXPECT_TRUE(results["big5"]);
      EXPECT_FALSE(results["big6"]);
    }
  }
}

TEST(McpServer, InitializeCallsTheHookWithTheClientsName) {
  auto server = makeServer();
  std::string seen;
  server->setInitializeHook([&](const ClientInfo& client, const Value&) { seen = client.name; });
  json reply = roundTrip(*server, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{
      "protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"Example","version":"1"}}})");
  EXPECT_EQ(seen, "Example");
  EXPECT_EQ(reply["result"]["protocolVersion"], "2024-11-05");
  EXPECT_FALSE(reply["result"].contains("instructions"));
  EXPECT_TRUE(server->initialized());
}

TEST(McpServer, AnswersMalformedMessagesAndFailingHandlersWithErrors) {
  auto server = makeServer();
  struct Case {
    std::string text;
    json id;
    int code;
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Case cases[] = {
      {R"({"jsonrpc":1})", nullptr, JsonRpc::kInvalidRequest},
      {R"({"jsonrpc":1,"id":1,"method":"ping"})", 1, JsonRpc::kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":2,"method":["ping"]})", 2, JsonRpc::kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", nullptr, JsonRpc::kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":3,"method":"echo","params":"x"})", 3, JsonRpc::kInvalidRequest},
      {R"([{"jsonrpc":2}])", nullptr, JsonRpc::kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":5}})", 4,
       JsonRpc::kInvalidParams},
      {R"({"jsonrpc":"2.0","id":5,"method":"initialize","params":{"clientInfo":"x"}})", 5, JsonRpc::kInvalidParams},
      {R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{"clientInfo":{"name":6}}})", 6,
       JsonRpc::kInvalidParams},
      {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"capabilities":[]}})", 7, JsonRpc::kInvalidParams},
      {R"({"jsonrpc":"2.0","id":8,"method":"throw"})", 8, JsonRpc::kInternalError},
      {R"({"jsonrpc":"2.0","id":9,"method":"throw-int"})", 9, JsonRpc::kInternalError},
      {R"({"jsonrpc":"2.0","id":10,"method":"echo","params":{"a":)" + deep + "}}", 10,
       JsonRpc::kInvalidRequest},
      {"{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"echo\",\"params\":{\"a\":\"\xff\"}}", nullptr,
       JsonRpc::kParseError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 100));
    json reply = roundTrip(*server, c.text);
    if (reply.is_array()) reply = reply.at(0);
    EXPECT_EQ(reply["id"], c.id);
    EXPECT_EQ(reply["error"]["code"], c.code);
  }
  EXPECT_EQ(roundTrip(*server, R"({"jsonrpc":"2.0","id":8,"method":"throw"})")["error"]["message"], "broken");
  EXPECT_EQ(roundTrip(*server, deep)["error"]["message"], "Invalid Request: the message nests more than 256 levels deep");

  std::promise<json> later;
  server->handleText(R"({"jsonrpc":"2.0","id":12,"method":"throw-later"})",
                     [&](Value reply) { later.set_value(std::move(reply)); });
  auto answered = later.get_future();
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answered.get()["error"]["code"], JsonRpc::kInternalError);
  server->waitUntilCompleted();
}

TEST(McpServer, StrictModeRefusesRequestsBeforeInitialize) {
  auto server = Server::make({"t", "1", std::nullopt}, "", {}, Server::Configuration{.strict = true});
  server->registerHandler("echo", [](const Value& params) { return params; });
  EXPECT_EQ(roundTrip(*server, R"({"jsonrpc":"2.0","id":1,"method":"echo"})")["error"]["code"], -32600);
  EXPECT_EQ(roundTrip(*server, R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["result"], json::object());
}

// A connection initializes once, whichever server object answers it: a
// rebuilt one goes on where the first left off.
TEST(McpServer, InitializeIsAnsweredOncePerConnection) {
  std::vector<std::string> named;
  auto make = [&] {
    auto server = Server::make({"t", "1", std::nullopt}, "", {}, Server::Configuration{.strict = true});
    server->registerHandler("echo", [](const Value& params) { return params; });
    server->setInitializeHook([&](const ClientInfo& client, const Value&) { named.push_back(client.name); });
    return server;
  };
  auto initialize = [](const std::string& name) {
    return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":")" + name + R"("}}})";
  };
  const json again = {{"code", -32600}, {"message", "Server already initialized"}};
  auto first = make();
  EXPECT_EQ(roundTrip(*first, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":[]})")["error"]["code"],
            -32602);
  EXPECT_TRUE(roundTrip(*first, initialize("a")).contains("result"));
  EXPECT_EQ(roundTrip(*first, initialize("b"))["error"], again);
  auto rebuilt = make();
  rebuilt->continueInitialized();
  EXPECT_EQ(roundTrip(*rebuilt, R"({"jsonrpc":"2.0","id":2,"method":"echo","params":{}})")["result"], json::object());
  EXPECT_EQ(roundTrip(*rebuilt, initialize("c"))["error"], again);
  EXPECT_EQ(named, std::vector<std::string>{"a"});
}

// A serialised result goes out as it is, the answer's text the same as a
// value-built answer's, alone or in a batch; a failing one answers an error.
TEST(McpServer, SerializedResultsGoOutAsTheyAre) {
  auto server = makeServer();
  server->registerSerializedHandler("cached", [](const Value&, std::string& result) {
    result += R"({"tools":[{"name":"a\/b"}]})";
  });
  server->registerSerializedHandler("cached-fail", [](const Value&, std::string& result) {
    result += "{half";
    throw JsonRpc::Error{JsonRpc::kInvalidParams, "no", std::nullopt};
  });
  auto wire = [&](const std::string& text) {
    std::string answer;
    server->handleWire(json::parse(text), [&](std::string reply) { answer = std::move(reply); });
    return answer;
  };
  const struct {
    const char* request;
    const char* answer;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"cached"})",
       R"({"id":7,"jsonrpc":"2.0","result":{"tools":[{"name":"a\/b"}]}})"},
      {R"({"jsonrpc":"2.0","id":"x\"y","method":"cached"})",
       R"({"id":"x\"y","jsonrpc":"2.0","result":{"tools":[{"name":"a\/b"}]}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"echo","params":{"k":"a/b"}})",
       R"({"id":8,"jsonrpc":"2.0","result":{"k":"a/b"}})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"cached"},{"jsonrpc":"2.0","id":2,"method":"ping"}])",
       R"([{"id":1,"jsonrpc":"2.0","result":{"tools":[{"name":"a\/b"}]}},{"id":2,"jsonrpc":"2.0","result":{}}])"},
      {R"({"jsonrpc":"2.0","id":9,"method":"cached-fail"})",
       R"({"error":{"code":-32602,"message":"no"},"id":9,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(wire(c.request), c.answer) << c.request;
  // Callers that take values get the same answer as a value.
  EXPECT_EQ(roundTrip(*server, R"({"jsonrpc":"2.0","id":7,"method":"cached"})"), json::parse(cases[0].answer));
}

// A concurrent handler may answer as wire text too: from the pool, its
// failures answered as errors like any other handler's.
TEST(McpServer, ConcurrentSerializedHandlersAnswerFromThePool) {
  auto server = makeServer();
  server->registerSerializedHandler(
      "slow-text",
      [](const Value& params, std::string& result) {
        if (!params.contains("n")) throw JsonRpc::Error{JsonRpc::kInvalidParams, "n", std::nullopt};
        result += "[" + params["n"].dump() + "]";
      },
      /*concurrent=*/true);
  auto wire = [&](const std::string& text) {
    std::promise<std::string> answer;
    server->handleWire(json::parse(text), [&](std::string reply) { answer.set_value(std::move(reply)); });
    return answer.get_future().get();
  };
  EXPECT_EQ(wire(R"({"jsonrpc":"2.0","id":1,"method":"slow-text","params":{"n":5}})"),
            R"({"id":1,"jsonrpc":"2.0","result":[5]})");
  EXPECT_EQ(wire(R"({"jsonrpc":"2.0","id":2,"method":"slow-text","params":{}})"),
            R"({"error":{"code":-32602,"message":"n"},"id":2,"jsonrpc":"2.0"})");
}

// Hands out its messages, then the end of the input, and keeps what is sent.
class ScriptedTransport : public Transport {
 public:
  explicit ScriptedTransport(std::vector<std::string> messages) : messages_(std::move(messages)) {}
  std::optional<std::string_view> next() override {
    std::lock_guard lock(mutex_);
    if (read_ == 0) firstReader_ = ::gettid();
    if (read_ == messages_.size()) return std::nullopt;
    return messages_[read_++];
  }
  void send(const std::string& message) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(message);
  }
  void close() override {}
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Whether the thread that read first has ended.
  bool firstReaderEnded() {
    std::lock_guard lock(mutex_);
    return firstReader_ != 0 && !std::filesystem::exists("/proc/self/task/" + std::to_string(firstReader_));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
  size_t read_ = 0;
  pid_t firstReader_ = 0;
  std::vector<std::string> sent_;
};

// The reader answers a call itself while another reads on to the end of the
// input; its owner lets the server go before the call ends, as a worker does
// once its client closed its input and every call is counted done. The
// reader still holds the server until it has returned (a server freed under
// it is the sanitizer's report, which the wait for the reader's end lets it
// finish), and the server goes once it has.
TEST(McpServer, AReaderAnsweringTheLastCallKeepsItsServerUntilItReturns) {
  auto transport = std::make_shared<ScriptedTransport>(
      std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"method":"slow"})"});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto server = makeServer();
  server->registerHandler(
      "slow",
      [released](const Value&) {
        released.wait();
        return Value::object();
      },
      /*concurrent=*/true);
  std::weak_ptr<Server> watched = server;
  server->start(transport);
  server->waitUntilInputEnded();
  server.reset();
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(transport->firstReaderEnded() && watched.expired()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(transport->firstReaderEnded());
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(transport->sent(), std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","result":{}})"});
}

// A cancellation stops the call it names and leaves it unanswered; a call
// still waiting for a place is taken out of the queue and never runs, and
// an unknown id changes nothing.
TEST(McpServer, ACancelledCallGoesUnansweredAndAQueuedOneNeverRuns) {
  Server::Capabilities capabilities;
  capabilities.tools = true;
  auto server = Server::make({"t", "1", std::nullopt}, "", capabilities, Server::Configuration{.maxConcurrentCalls = 1});
  std::atomic<int> runs = 0;
  server->registerCancellableHandler("hold", [&](const Value&, std::string& result, std::stop_token stop) {
    ++runs;
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait(lock, stop, [] { return false; });
    result += "{}";
  });
  std::promise<std::string> first, second;
  server->handleWire(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"hold"})"),
                     [&](std::string reply) { first.set_value(std::move(reply)); });
  server->handleWire(json::parse(R"({"jsonrpc":"2.0","id":"2","method":"hold"})"),
                     [&](std::string reply) { second.set_value(std::move(reply)); });
  auto cancel = [&](const char* id) {
    EXPECT_TRUE(roundTrip(*server, std::string(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)") +
                                       id + "}}")
                    .is_null());
  };
  // The reply handed over, or a note that none came.
  auto settled = [](std::promise<std::string>& reply) {
    auto future = reply.get_future();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::string("(no reply)");
    return future.get();
  };
  cancel(R"("2")");
  cancel("2");
  EXPECT_EQ(settled(second), "");
  cancel("1");
  EXPECT_EQ(settled(first), "");
  EXPECT_EQ(runs.load(), 1);

  // The place is free again: the next call runs and is answered.
  server->registerSerializedHandler(
      "quick", [](const Value&, std::string& result) { result += "[1]"; }, /*concurrent=*/true);
  std::promise<std::string> third;
  server->handleWire(json::parse(R"({"jsonrpc":"2.0","id":3,"method":"quick"})"),
                     [&](std::string reply) { third.set_value(std::move(reply)); });
  EXPECT_EQ(settled(third), R"({"id":3,"jsonrpc":"2.0","result":[1]})");
}

// A bounded connection takes calls up to its places and its queue, and
// answers the one past them at once that the session is busy; a queued call
// still reads its params as they were sent. Message text is held against the
// connection's bound in bytes until it is given back.
TEST(McpServer, ABoundedConnectionRefusesWhatItCannotQueue) {
  Server::Capabilities capabilities;
  capabilities.tools = true;
  auto server = Server::make({"t", "1", std::nullopt}, "", capabilities,
                             Server::Configuration{.maxConcurrentCalls = 1, .maxWaitingCalls = 1, .maxHeldBytes = 100});
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  server->registerCancellableHandler("gate", [opened](Value& params, std::string& result, std::stop_token) {
    opened.wait();
    result += params.dump();
  });
  const std::string params = R"({"big":18446744073709551615,"neg":-5,"text":"é ✓ \u0000","x":0.1})";
  std::promise<std::string> first, second, third;
  auto call = [&](int id, std::promise<std::string>& reply) {
    server->handleWire(json::parse(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                   R"(,"method":"gate","params":)" + params + "}"),
                       [&reply](std::string text) { reply.set_value(std::move(text)); });
  };
  call(1, first);
  call(2, second);
  call(3, third);
  json refused = json::parse(third.get_future().get());
  EXPECT_EQ(refused["id"], 3);
  EXPECT_EQ(refused["error"]["code"], JsonRpc::kServerBusy);
  EXPECT_EQ(refused["error"]["message"],
            "Session busy: this session already runs 1 calls and 1 more wait for their turn. Send more once some "
            "have been answered.");
  EXPECT_TRUE(server->busy());
  open.set_value();
  EXPECT_EQ(json::parse(first.get_future().get())["result"], json::parse(params));
  EXPECT_EQ(json::parse(second.get_future().get())["result"], json::parse(params));

  auto held = server->holdText(60);
  ASSERT_TRUE(held);
  EXPECT_TRUE(server->busy());
  auto more = server->holdText(41);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(),
            "Session busy: the messages this session has in flight hold 60 bytes, and this one's 41 would pass its "
            "bound of 100 bytes. Send more once some have been answered.");
  held->release();
  EXPECT_TRUE(server->holdText(100));
  // The hold above went with its value; the last call counts as done only
  // once its answer is handed over, a moment after the reply arrived here.
  for (int i = 0; i < 500 && server->busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(server->busy());
}

// A call that must wait its turn, refused a place while whose call it is
// is being found out, is neither answered nor lost: once its client is known
// it is queued as that client's and answered in its turn.
TEST(McpServer, ACallRefusedAPlaceWhileItsClientIsUnknownIsQueuedOnceItIsKnown) {
  // Refuses every wait until its client is known.
  struct LookedFor final : WaitAllowance {
    bool beginWait(Kind) override {
      std::lock_guard lock(mutex);
      return known;
    }
    void endWait(Kind) override {}
    std::string refusal(Kind) const override { return "no place"; }
    bool whenClientKnown(std::function<void()> then) override {
      std::lock_guard lock(mutex);
      if (known) return false;
      told.push_back(std::move(then));
      return true;
    }
    void know() {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(mutex);
        known = true;
        now.swap(told);
      }
      for (const auto& then : now) then();
    }
    mutable std::mutex mutex;
    bool known = false;
    std::vector<std::function<void()>> told;
  };
  Server::Capabilities capabilities;
  capabilities.tools = true;
  auto server = Server::make({"t", "1", std::nullopt}, "", capabilities,
                             Server::Configuration{.maxConcurrentCalls = 1, .maxWaitingCalls = 1});
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  server->registerCancellableHandler("gate", [opened](Value& params, std::string& result, std::stop_token) {
    opened.wait();
    result += params.dump();
  });
  auto waits = std::make_shared<LookedFor>();
  std::promise<std::string> first, second;
  auto call = [&](int id, std::promise<std::string>& reply) {
    server->handleWire(json::parse(R"({"jsonrpc":"2.0","method":"gate","id":)" + std::to_string(id) +
                                   R"(,"params":[)" + std::to_string(id) + "]}"),
                       [&reply](std::string text) { reply.set_value(std::move(text)); }, waits);
  };
  call(1, first);
  auto secondReply = second.get_future();
  call(2, second);
  EXPECT_EQ(secondReply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  waits->know();
  open.set_value();
  EXPECT_EQ(json::parse(first.get_future().get())["result"], json::array({1}));
  EXPECT_EQ(json::parse(secondReply.get())["result"], json::array({2}));
}

// A question a call asks is for its client: once the client has left (its
// connection closed) or its session has ended, whoever asked has gone.
TEST(McpServer, AQuestionsAskerIsGoneOnceItsClientLeavesOrItsSessionEnds) {
  // Lets every wait in; its client leaves when told.
  struct Leaving final : WaitAllowance {
    bool beginWait(Kind) override { return true; }
    void endWait(Kind) override {}
    std::string refusal(Kind) const override { return ""; }
    std::stop_token clientGone() const override { return left.get_token(); }
    std::stop_source left;
  };
  struct Case {
    const char* name;
    std::function<void(Server&, Leaving&)> go;
    bool beforeAsking;
  };
  const Case cases[] = {
      {"its client leaves as it asks", [](Server&, Leaving& waits) { waits.left.request_stop(); }, false},
      {"its session ends as it asks", [](Server& server, Leaving&) { server.endSession(); }, false},
      {"its session ended before it asked", [](Server& server, Leaving&) { server.endSession(); }, true},
  };
  for (const auto& c : cases) {
    Server::Capabilities capabilities;
    capabilities.tools = true;
    auto server = Server::make({"t", "1", std::nullopt}, "", capabilities, Server::Configuration{.maxConcurrentCalls = 1});
    std::promise<void> asking;
    server->registerCancellableHandler("ask", [&asking](Value&, std::string& result, std::stop_token) {
      WorkerPool::Waiting question(WorkerPool::Waiting::Length::question);
      const bool goneAlready = question.askerGone().stop_requested();
      asking.set_value();
      std::mutex mutex;
      std::condition_variable_any told;
      std::unique_lock lock(mutex);
      told.wait_for(lock, question.askerGone(), std::chrono::seconds(20), [] { return false; });
      result += json::array({goneAlready, question.askerGone().stop_requested()}).dump();
    });
    auto waits = std::make_shared<Leaving>();
    if (c.beforeAsking) c.go(*server, *waits);
    std::promise<std::string> reply;
    server->handleWire(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"ask"})"),
                       [&reply](std::string text) { reply.set_value(std::move(text)); }, waits);
    asking.get_future().wait();
    if (!c.beforeAsking) c.go(*server, *waits);
    EXPECT_EQ(json::parse(reply.get_future().get())["result"], json::array({c.beforeAsking, true})) << c.name;
  }
}

}  // namespace
}  // namespace nurlo::mcp
