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
#include <regex>
#include <set>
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
  auto answer = std::make_shared<json>();
  server.handleText(text, [answer](Value reply) { *answer = std::move(reply); });
  return *answer;
}

// A reply handed over from whichever thread answers. The callback shares the
// promise with the test rather than pointing into its stack, so a test that
// returns before the server has answered (an assertion that fails) leaves
// the server nothing of its own to write into.
template <typename T>
class Awaited {
 public:
  Awaited() : promise_(std::make_shared<std::promise<T>>()), future_(promise_->get_future()) {}
  std::function<void(T)> callback() const {
    return [promise = promise_](T value) { promise->set_value(std::move(value)); };
  }
  // The reply once it has come, at most `patience` from now.
  std::optional<T> within(std::chrono::seconds patience) {
    if (future_.wait_for(patience) != std::future_status::ready) return std::nullopt;
    return future_.get();
  }

 private:
  std::shared_ptr<std::promise<T>> promise_;
  std::future<T> future_;
};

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
  // A server's error: the request was sound, its batch too large.
  const json tooLarge = {{"code", -32002},
                         {"message",
                          "Too much in one batch: the answers to this batch are longer than 4 MiB, so this request was "
                          "not run. Send it again on its own or in a smaller batch."}};
  for (const bool concurrent : {false, true}) {
    SCOPED_TRACE(concurrent ? "waiting for a thread" : "at once");
    auto server = Server::make({"t", "1", std::nullopt}, "", {},
                               Server::Configuration{.maxConcurrentCalls = concurrent ? 1u : 0u});
    auto runs = std::make_shared<std::atomic<int>>(0);
    server->registerSerializedHandler(
        "big",
        [runs](const Value&, std::string& result) {
          ++*runs;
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
    Awaited<json> reply;
    server->handleText(batch + "]", reply.callback());
    const auto answered = reply.within(std::chrono::seconds(20));
    ASSERT_TRUE(answered);
    const json& answers = *answered;
    ASSERT_TRUE(answers.is_array());
    EXPECT_EQ(runs->load(), 5);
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
// under its id, and past 5 MiB every further member is left to one closing
// error that counts the requests it did not run apart from the invalid
// members it did not answer (notifications need no answer, and are in
// neither count).
TEST(McpServer, ABatchsAnswerStaysWithinTwiceItsBoundWhateverItsMembers) {
  auto server = makeServer();
  server->registerSerializedHandler(
      "big", [](const Value&, std::string& result) { result += '"' + std::string(1'000'000, 'x') + '"'; });
  std::string bigs;
  for (int id = 1; id <= 6; ++id) bigs += fmt::format(R"({{"jsonrpc":"2.0","id":"big{}","method":"big"}},)", id);
  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
  const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/progress"})";
  const struct {
    const char* name;
    std::string batch;
  } cases[] = {
      {"numbers", batchUpTo4MiB("", "1")},
      {"empty objects", batchUpTo4MiB("", "{}")},
      {"nested arrays", batchUpTo4MiB("", "[[]]")},
      {"pings behind large answers", batchUpTo4MiB(bigs, ping)},
      {"pings, numbers and notifications behind large answers",
       batchUpTo4MiB(bigs, ping + ",1," + notification)},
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
  const std::regex closingWords(
      "Too much in one batch: the answers to this batch are longer than 4 MiB, so the rest of it has no answer here: "
      "([0-9]+) requests, which were not run, and ([0-9]+) invalid members\\. Send those requests again on their "
      "own or in smaller batches\\.");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = JsonRpc::parse(c.batch);
    ASSERT_TRUE(message);
    size_t requests = 0, invalid = 0;
    for (const json& member : *message) {
      const auto kind = JsonRpc::classify(member);
      requests += kind == JsonRpc::Kind::request;
      invalid += kind == JsonRpc::Kind::invalid;
    }
    std::string wire;
    const auto spent = testing::threadCpuTime(
        [&] { server->handleWire(std::move(*message), [&](std::string reply) { wire = std::move(reply); }); });
    EXPECT_LT(spent, kProcessorTime);
    EXPECT_LE(wire.size(), 8u * 1024 * 1024);
    const json answers = json::parse(wire, nullptr, false);
    ASSERT_TRUE(answers.is_array()) << wire.substr(0, 300);
    size_t ran = 0, refused = 0, answeredInvalid = 0, closing = 0, restRequests = 0, restInvalid = 0;
    std::map<json, bool> results;
    for (const json& answer : answers) {
      results[answer["id"]] = answer.contains("result");
      const std::string words = answer.contains("error") ? answer["error"].value("message", "") : "";
      std::smatch counts;
      if (answer["id"].is_null() && words.size() > 100 && std::regex_match(words, counts, closingWords)) {
        ++closing;
        restRequests = std::stoul(counts[1]);
        restInvalid = std::stoul(counts[2]);
      } else if (words.find("so this request was not run") != std::string::npos) {
        ++refused;
      } else if (words == "Invalid Request") {
        ++answeredInvalid;
      } else {
        EXPECT_TRUE(answer.contains("result")) << answer.dump().substr(0, 300);
        ++ran;
      }
    }
    EXPECT_EQ(closing, 1u) << answers.back().dump();
    EXPECT_GT(ran + answeredInvalid, 0u);
    EXPECT_EQ(ran + refused + restRequests, requests) << ran << " ran, " << refused << " refused";
    EXPECT_EQ(answeredInvalid + restInvalid, invalid) << answeredInvalid << " answered";
    // The calls begun before the bound was passed are answered as run.
    if (c.batch.starts_with("[" + bigs)) {
      EXPECT_TRUE(results["big5"]);
      EXPECT_FALSE(results["big6"]);
    }
  }
}

// Where a call that took its place in the batch and is waiting on `gate`
// stands, and what it was told.
struct GatedCalls {
  std::mutex mutex;
  std::condition_variable changed;
  int begun = 0;
  bool open = false;

  void enter() {
    std::unique_lock lock(mutex);
    ++begun;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
  }
  bool awaitBegun(int calls) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return begun >= calls; });
  }
  void letGo() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Calls still running as a batch's answers pass 4 MiB answer past it by a
// line that says so under each call's own id, however long that id is
// written and whatever form its handler answers in.
TEST(McpServer, EveryCallOfABatchIsAnsweredUnderItsOwnIdPastTheBound) {
  auto server = Server::make({"t", "1", std::nullopt}, "", {}, Server::Configuration{});
  auto gate = std::make_shared<GatedCalls>();
  const std::string megabyte(1'000'000, 'v');
  server->registerHandler("value", [gate, megabyte](const Value&) {
    gate->enter();
    return Value(megabyte);
  }, /*concurrent=*/true);
  server->registerSerializedHandler("text", [gate, megabyte](const Value&, std::string& result) {
    gate->enter();
    result += '"' + megabyte + '"';
  }, /*concurrent=*/true);
  server->registerCancellableHandler("cancellable", [gate, megabyte](Value&, std::string& result, std::stop_token) {
    gate->enter();
    result += '"' + megabyte + '"';
  });
  // Answered on the reading thread once every call has begun: it takes the
  // batch's answers past 4 MiB before any of them answers.
  server->registerSerializedHandler("filler", [gate](const Value&, std::string& result) {
    gate->awaitBegun(15);
    result += '"' + std::string(4'500'000, 'f') + '"';
  });
  auto repeated = [](const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
  };
  // The ids as JSON text, each written over 245 bytes: plain text, CJK
  // characters, escaped line feeds and control characters.
  const std::string idTexts[] = {
      "\"" + std::string(302, 'i'),
      "\"" + repeated("\u754c", 90),
      "\"" + repeated("\\n", 130),
      "\"" + repeated("\\u0001", 120),
  };
  std::string batch = "[";
  std::vector<json> ids;
  for (const char* method : {"value", "text", "cancellable"}) {
    for (size_t shape = 0; shape < std::size(idTexts); ++shape) {
      const std::string id = idTexts[shape] + fmt::format("{}-{}\"", method, shape);
      ids.push_back(json::parse(id));
      batch += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}"}},)", id, method);
    }
    ids.push_back(1000 + ids.size());
    batch += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}"}},)", ids.back().dump(), method);
  }
  batch += R"({"jsonrpc":"2.0","id":"filler","method":"filler"}])";
  ASSERT_EQ(ids.size(), 15u);
  Awaited<std::string> reply;
  server->handleWire(json::parse(batch), reply.callback());
  gate->letGo();
  const auto wire = reply.within(std::chrono::seconds(60));
  ASSERT_TRUE(wire);
  const json answers = json::parse(*wire, nullptr, false);
  ASSERT_TRUE(answers.is_array()) << wire->substr(0, 300);
  std::map<json, int> answered;
  for (const json& answer : answers) {
    ++answered[answer["id"]];
    if (answer["id"] == "filler") continue;
    EXPECT_EQ(answer["error"]["code"], -32001) << answer.dump().substr(0, 300);
    EXPECT_NE(answer["error"].value("message", "").find("left out, though it was run"), std::string::npos)
        << answer.dump().substr(0, 300);
  }
  for (const json& id : ids) EXPECT_EQ(answered[id], 1) << id.dump().substr(0, 40);
  EXPECT_EQ(answered[nullptr], 0);
  server->waitUntilCompleted();
}

// Calls whose answers never weigh on the batch's bound still cost what any
// call costs: a batch begins at most 256 of them, however their answers go,
// and refuses the rest under their ids without running them.
TEST(McpServer, ABatchBeginsABoundedNumberOfCallsHoweverTheirAnswersGo) {
  const struct {
    const char* name;
    size_t places;  // the connection's own bound on calls at once; 0: none
    bool cancelled;
  } cases[] = {
      {"each cancelled by the batch as it runs", 0, true},
      {"each cancelled by the batch as it waits for a place", 1, true},
      {"each answered in a few bytes", 0, false},
  };
  constexpr int kCalls = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Server::make({"t", "1", std::nullopt}, "", {},
                               Server::Configuration{.maxConcurrentCalls = c.places, .maxWaitingCalls = c.places * 16});
    auto runs = std::make_shared<std::atomic<int>>(0);
    server->registerCancellableHandler("call", [runs](Value&, std::string& result, std::stop_token) {
      ++*runs;
      result += "{}";
    });
    std::string batch = "[";
    for (int id = 0; id < kCalls; ++id) {
      batch += fmt::format(R"({}{{"jsonrpc":"2.0","id":{},"method":"call"}})", id ? "," : "", id);
      if (c.cancelled) {
        batch += fmt::format(R"(,{{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{}}}}})",
                             id);
      }
    }
    Awaited<std::string> reply;
    server->handleWire(json::parse(batch + "]"), reply.callback());
    const auto wire = reply.within(std::chrono::seconds(60));
    ASSERT_TRUE(wire);
    server->waitUntilCompleted();
    EXPECT_LE(runs->load(), 256);
    const json answers = json::parse(wire->empty() ? "[]" : *wire, nullptr, false);
    ASSERT_TRUE(answers.is_array()) << wire->substr(0, 300);
    std::set<json> refused;
    for (const json& answer : answers) {
      const std::string words = answer.contains("error") ? answer["error"].value("message", "") : "";
      if (words.find("this request was not run") != std::string::npos) refused.insert(answer["id"]);
    }
    // Every call beyond the bound is told so under its id.
    EXPECT_GE(refused.size(), size_t(kCalls - 256));
    if (!c.cancelled) {
      EXPECT_EQ(answers.size(), size_t(kCalls));
    }
  }
}

// The batches a connection holds open (a call among them still runs) hold
// their answers together: past 32 MiB for the connection, the newest batch's
// requests are not run but refused, whether or not its transport counts what
// batches hold too; the batches before it are answered whole once their
// calls end.
TEST(McpServer, TheBatchesAConnectionHoldsOpenAreBoundedTogether) {
  // Lets every wait in, and counts nothing of what batches hold.
  struct Open final : WaitAllowance {
    bool beginWait(Kind) override { return true; }
    void endWait(Kind) override {}
    std::string refusal(Kind) const override { return ""; }
    std::string stopping() const override { return ""; }
  };
  for (const bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "with the transport's waits" : "alone");
    auto server = Server::make({"t", "1", std::nullopt}, "", {}, Server::Configuration{});
    auto gate = std::make_shared<GatedCalls>();
    auto gateRuns = std::make_shared<std::atomic<int>>(0);
    server->registerCancellableHandler("gate", [gate, gateRuns](Value&, std::string& result, std::stop_token) {
      ++*gateRuns;
      gate->enter();
      result += "{}";
    });
    server->registerSerializedHandler(
        "big", [](const Value&, std::string& result) { result += '"' + std::string(1'000'000, 'x') + '"'; });
    constexpr int kBatches = 12;
    std::vector<Awaited<std::string>> replies(kBatches);
    auto waits = counted ? std::make_shared<Open>() : nullptr;
    for (int b = 0; b < kBatches; ++b) {
      std::string batch = fmt::format(R"([{{"jsonrpc":"2.0","id":"gate{}","method":"gate"}})", b);
      for (int i = 0; i < 4; ++i) batch += fmt::format(R"(,{{"jsonrpc":"2.0","id":"big{}-{}","method":"big"}})", b, i);
      server->handleWire(json::parse(batch + "]"), replies[b].callback(), waits);
    }
    // The newest batch ran nothing: it is answered at once.
    const auto newest = replies.back().within(std::chrono::seconds(0));
    gate->letGo();
    ASSERT_TRUE(newest) << "the newest batch waits for a call of its own";
    const json refused = json::parse(*newest);
    ASSERT_EQ(refused.size(), 5u) << refused.dump().substr(0, 300);
    for (const json& answer : refused) {
      EXPECT_EQ(answer["error"]["code"], JsonRpc::kServerBusy) << answer.dump();
      EXPECT_EQ(answer["error"]["message"],
                "Server busy: the batches of this session that wait for their last answers hold more than 32 MiB of "
                "answers, so this request was not run. Send it again once they have been answered.");
    }
    EXPECT_LT(gateRuns->load(), kBatches);
    for (int b = 0; b < 8; ++b) {
      const auto wire = replies[b].within(std::chrono::seconds(30));
      ASSERT_TRUE(wire) << b;
      const json answers = json::parse(*wire);
      ASSERT_EQ(answers.size(), 5u) << b;
      for (const json& answer : answers) EXPECT_TRUE(answer.contains("result")) << answer.dump().substr(0, 300);
    }
    server->waitUntilCompleted();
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

  Awaited<json> later;
  server->handleText(R"({"jsonrpc":"2.0","id":12,"method":"throw-later"})", later.callback());
  const auto answered = later.within(std::chrono::seconds(10));
  ASSERT_TRUE(answered);
  EXPECT_EQ((*answered)["error"]["code"], JsonRpc::kInternalError);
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
    Awaited<std::string> answer;
    server->handleWire(json::parse(text), answer.callback());
    return answer.within(std::chrono::seconds(20)).value_or("(no reply)");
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
// still waiting for a place is taken out of the queue and goes to its
// handler already stopped, to be recorded, never to act; an unknown id
// changes nothing.
TEST(McpServer, ACancelledCallGoesUnansweredAndAQueuedOneNeverRuns) {
  Server::Capabilities capabilities;
  capabilities.tools = true;
  auto server = Server::make({"t", "1", std::nullopt}, "", capabilities, Server::Configuration{.maxConcurrentCalls = 1});
  auto runs = std::make_shared<std::atomic<int>>(0);
  auto stoppedFirst = std::make_shared<std::atomic<int>>(0);
  server->registerCancellableHandler("hold", [runs, stoppedFirst](const Value&, std::string& result,
                                                                  std::stop_token stop) {
    if (stop.stop_requested()) {
      ++*stoppedFirst;
      return;
    }
    ++*runs;
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait(lock, stop, [] { return false; });
    result += "{}";
  });
  Awaited<std::string> first, second;
  server->handleWire(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"hold"})"), first.callback());
  // Cancelled only once it runs: cancelled before, it would not begin either.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       runs->load() == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server->handleWire(json::parse(R"({"jsonrpc":"2.0","id":"2","method":"hold"})"), second.callback());
  auto cancel = [&](const char* id) {
    EXPECT_TRUE(roundTrip(*server, std::string(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)") +
                                       id + "}}")
                    .is_null());
  };
  // The reply handed over, or a note that none came.
  auto settled = [](Awaited<std::string>& reply) {
    return reply.within(std::chrono::seconds(20)).value_or("(no reply)");
  };
  cancel(R"("2")");
  cancel("2");
  EXPECT_EQ(settled(second), "");
  cancel("1");
  EXPECT_EQ(settled(first), "");
  EXPECT_EQ(runs->load(), 1);
  EXPECT_EQ(stoppedFirst->load(), 1);

  // The place is free again: the next call runs and is answered.
  server->registerSerializedHandler(
      "quick", [](const Value&, std::string& result) { result += "[1]"; }, /*concurrent=*/true);
  Awaited<std::string> third;
  server->handleWire(json::parse(R"({"jsonrpc":"2.0","id":3,"method":"quick"})"), third.callback());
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
  Awaited<std::string> first, second, third;
  auto call = [&](int id, Awaited<std::string>& reply) {
    server->handleWire(json::parse(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                   R"(,"method":"gate","params":)" + params + "}"),
                       reply.callback());
  };
  auto settled = [](Awaited<std::string>& reply) {
    return json::parse(reply.within(std::chrono::seconds(20)).value_or("null"));
  };
  call(1, first);
  call(2, second);
  call(3, third);
  json refused = settled(third);
  EXPECT_EQ(refused["id"], 3);
  EXPECT_EQ(refused["error"]["code"], JsonRpc::kServerBusy);
  EXPECT_EQ(refused["error"]["message"],
            "Session busy: this session already runs 1 calls and 1 more wait for their turn. Send more once some "
            "have been answered.");
  EXPECT_TRUE(server->busy());
  open.set_value();
  EXPECT_EQ(settled(first)["result"], json::parse(params));
  EXPECT_EQ(settled(second)["result"], json::parse(params));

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
    std::string stopping() const override { return "no place"; }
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
  Awaited<std::string> first, second;
  auto call = [&](int id, Awaited<std::string>& reply) {
    server->handleWire(json::parse(R"({"jsonrpc":"2.0","method":"gate","id":)" + std::to_string(id) +
                                   R"(,"params":[)" + std::to_string(id) + "]}"),
                       reply.callback(), waits);
  };
  auto settled = [](Awaited<std::string>& reply, std::chrono::seconds patience) {
    return json::parse(reply.within(patience).value_or("null"));
  };
  call(1, first);
  call(2, second);
  EXPECT_TRUE(settled(second, std::chrono::seconds(0)).is_null());
  waits->know();
  open.set_value();
  EXPECT_EQ(settled(first, std::chrono::seconds(20))["result"], json::array({1}));
  EXPECT_EQ(settled(second, std::chrono::seconds(20))["result"], json::array({2}));
}

// A question a call asks is for its client: once the client has left (its
// connection closed) or its session has ended, whoever asked has gone; one
// that would be asked only after its session ended is not put at all.
TEST(McpServer, AQuestionsAskerIsGoneOnceItsClientLeavesOrItsSessionEnds) {
  // Lets every wait in; its client leaves when told.
  struct Leaving final : WaitAllowance {
    bool beginWait(Kind) override { return true; }
    void endWait(Kind) override {}
    std::string refusal(Kind) const override { return ""; }
    std::string stopping() const override { return ""; }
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
    auto asking = std::make_shared<std::promise<void>>();
    auto asked = asking->get_future();
    auto waits = std::make_shared<Leaving>();
    // Once the call has begun: one whose client had gone before would not begin.
    std::function<void()> beforeAsking = [&] {
      if (c.beforeAsking) c.go(*server, *waits);
    };
    server->registerCancellableHandler("ask", [asking, &beforeAsking](Value&, std::string& result, std::stop_token) {
      beforeAsking();
      std::optional<WorkerPool::Waiting> waiting;
      try {
        waiting.emplace(WorkerPool::Waiting::Length::question);
      } catch (const WorkerPool::Busy&) {
        asking->set_value();
        throw;
      }
      WorkerPool::Waiting& question = *waiting;
      const bool goneAlready = question.askerGone().stop_requested();
      asking->set_value();
      std::mutex mutex;
      std::condition_variable_any told;
      std::unique_lock lock(mutex);
      told.wait_for(lock, question.askerGone(), std::chrono::seconds(20), [] { return false; });
      result += json::array({goneAlready, question.askerGone().stop_requested()}).dump();
    });
    Awaited<std::string> reply;
    server->handleWire(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"ask"})"), reply.callback(), waits);
    asked.wait();
    if (!c.beforeAsking) c.go(*server, *waits);
    const json answer = json::parse(reply.within(std::chrono::seconds(30)).value_or("null"));
    if (!c.beforeAsking) {
      EXPECT_EQ(answer["result"], json::array({false, true})) << c.name;
      continue;
    }
    // One whose session had ended never puts its question: it never began,
    // and is answered so.
    EXPECT_EQ(answer.value(json::json_pointer("/error/code"), 0), JsonRpc::kStoppedByServer) << answer;
    EXPECT_EQ(answer.value(json::json_pointer("/error/message"), ""), JsonRpc::kNotRunForSessionEnded) << answer;
  }
}

}  // namespace
}  // namespace nurlo::mcp
