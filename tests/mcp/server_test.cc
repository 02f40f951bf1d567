#include "mcp/server.h"

#include <gtest/gtest.h>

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

TEST(McpServer, StrictModeRefusesRequestsBeforeInitialize) {
  auto server = Server::make({"t", "1", std::nullopt}, "", {}, Server::Configuration{.strict = true});
  server->registerHandler("echo", [](const Value& params) { return params; });
  EXPECT_EQ(roundTrip(*server, R"({"jsonrpc":"2.0","id":1,"method":"echo"})")["error"]["code"], -32600);
  EXPECT_EQ(roundTrip(*server, R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["result"], json::object());
}

}  // namespace
}  // namespace nurlo::mcp
