#include "mcp/cut_message_id.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace nurlo::mcp {
namespace {

using nlohmann::json;

// What stands between the two kept ends was dropped: the ends alone must say
// for sure, or no id is taken.
TEST(CutMessageId, TakesOnlyAnIdThatTheKeptEndsShowForSure) {
  struct Case {
    const char* label;
    std::string head;
    std::string tail;
    std::optional<json> id;
  };
  const Case cases[] = {
      {"last, as the SDK writes it", R"({"method":"tools/call","params":{"a":"xx)", R"(xx"}},"jsonrpc":"2.0","id":7})", 7},
      {"last, a text id, spaces", R"({"params":{"a":"x)", "x\"} , \"id\" : \"req-1\" }\r", "req-1"},
      {"after jsonrpc", R"({"jsonrpc":"2.0","id":"a\"b","method":"x","params":{"t":"x)", R"(xx"}})", "a\"b"},
      {"first", R"( { "id" : -3 , "params":{"t":"x)", R"(xx"}})", -3},
      {"nested in params", R"({"method":"x","params":{"t":"x)", R"(xx","id":5}})", std::nullopt},
      {"inside the last text", R"({"params":{"t":"x)", R"(x","note":"a,\"id\":5}"})", std::nullopt},
      {"a key that ends in id", R"({"params":{"t":"x)", R"(x","xid":5})", std::nullopt},
      {"escaped key inside a text", R"({"params":{"t":"x)", R"(x\",\"id\":5})", std::nullopt},
      {"an object id", R"({"params":{"t":"x)", R"(x"},"id":{"a":1}})", std::nullopt},
      // Numbers no answer may carry, as a reader would turn them into others.
      {"a fraction last", R"({"params":{"t":"x)", R"(x"},"id":1.5})", std::nullopt},
      {"an exponent first", R"({"id":1e2,"params":{"t":"x)", R"(xx"}})", std::nullopt},
      {"past 64 bits first", R"({"id":18446744073709551616,"params":{"t":"x)", R"(xx"}})", std::nullopt},
      {"no id", R"({"method":"notifications/x","params":{"t":"x)", R"(xx"}})", std::nullopt},
      {"not an object", R"(["x)", R"(x"])", std::nullopt},
      {"a head cut inside the id", R"({"jsonrpc":"2.0","id":"abc)", R"(xx"}})", std::nullopt},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(cutMessageId(each.head, each.tail), each.id) << each.label;
  }
}

}  // namespace
}  // namespace nurlo::mcp
