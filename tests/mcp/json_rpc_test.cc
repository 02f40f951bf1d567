#include "mcp/json_rpc.h"

#include <gtest/gtest.h>

namespace nurlo::mcp::JsonRpc {
namespace {

using nlohmann::json;

std::string nested(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonRpcRead, ChecksEveryMembersTypeWithoutThrowing) {
  struct Case {
    const char* text;
    Kind kind;
    json id;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", Kind::request, 1},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping","params":[1]})", Kind::request, "a"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":null})", Kind::request, 1},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", Kind::notification, nullptr},
      {R"({"jsonrpc":"2.0","id":1,"result":{}})", Kind::response, 1},
      {R"({"jsonrpc":"2.0","id":null,"error":{"code":1}})", Kind::response, nullptr},
      {R"({"jsonrpc":1})", Kind::invalid, nullptr},
      {R"({"jsonrpc":1,"id":7,"method":"ping"})", Kind::invalid, 7},
      {R"({"jsonrpc":null,"id":7,"method":"ping"})", Kind::invalid, 7},
      {R"({"jsonrpc":["2.0"],"id":7,"method":"ping"})", Kind::invalid, 7},
      {R"({"jsonrpc":"1.0","id":7,"method":"ping"})", Kind::invalid, 7},
      {R"({"id":7,"method":"ping"})", Kind::invalid, 7},
      {R"({"jsonrpc":"2.0","id":7,"method":7})", Kind::invalid, 7},
      {R"({"jsonrpc":"2.0","id":7,"method":{"a":1}})", Kind::invalid, 7},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping","params":"x"})", Kind::invalid, 7},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping","params":3})", Kind::invalid, 7},
      {R"({"jsonrpc":"2.0","id":7.5,"method":"ping"})", Kind::invalid, 7.5},
      {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", Kind::invalid, nullptr},
      {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", Kind::invalid, nullptr},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", Kind::invalid, nullptr},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", Kind::invalid, nullptr},
      {R"({"jsonrpc":"2.0","id":1})", Kind::invalid, 1},
      {R"("text")", Kind::invalid, nullptr},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", Kind::invalid, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Message message = read(json::parse(c.text));
    EXPECT_EQ(message.kind, c.kind);
    EXPECT_EQ(message.id, c.id);
    EXPECT_EQ(classify(json::parse(c.text)), c.kind);
  }
  Message request = read(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"echo","params":{"k":[1]}})"));
  EXPECT_EQ(request.method, "echo");
  EXPECT_EQ(request.params, json::parse(R"({"k":[1]})"));
  EXPECT_EQ(read(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"echo"})")).params, json::object());
}

TEST(JsonRpcParse, RefusesTextNestedTooDeepBeforeParsingIt) {
  EXPECT_EQ(nestingDepth("{}"), 1u);
  EXPECT_EQ(nestingDepth(R"({"a":[{"b":[]}],"c":{}})"), 4u);
  // Brackets inside strings, escaped quotes included, are text.
  EXPECT_EQ(nestingDepth(R"(["[[[", "\"[[[", {"k\\":"]]]]"}])"), 2u);
  EXPECT_EQ(nestingDepth(nested(100000), 300), 301u);

  EXPECT_TRUE(parse(nested(kMaxNestingDepth)));
  for (const std::string& text :
       {nested(kMaxNestingDepth + 1), nested(100000),
        R"({"jsonrpc":"2.0","id":1,"method":"x","params":{"a":)" + nested(5000) + "}}",
        R"({"jsonrpc":"2.0","id":)" + nested(5000) + R"(,"method":"x"})", std::string(100000, '['),
        // Too deep past a fault the reader stops at, or past a NUL it takes
        // for the end of the text: still refused as too deep.
        R"({"jsonrpc":"2.0","id":1,"method":x,"params":)" + nested(300) + "}",
        std::string(R"({"jsonrpc":"2.0","id":1,"method":"x"})") + '\0' + nested(300)}) {
    auto refused = parse(text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kInvalidRequest);
    EXPECT_EQ(refused.error().message, "Invalid Request: nested deeper than 256 levels");
  }
  for (const char* text : {"", "{", "{\"a\":\"\xff\"}", "[1,]", "nul"}) {
    auto refused = parse(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().code, kParseError);
  }
  // A NUL ends the text, as it does for nlohmann's parser.
  EXPECT_EQ(parse(std::string("[[1]]") + '\0' + "]]x").value(), json::parse("[[1]]"));
}

}  // namespace
}  // namespace nurlo::mcp::JsonRpc
