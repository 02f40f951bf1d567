/*
 * Feeds JSON-RPC texts to `parse`, which gives either a JSON value or an error with a code, and
 * hands the values on to `classify` and `read`. The tests pin down which faults refuse a whole
 * text (nesting, syntax) and which only make one message invalid, so that it can still be answered
 * under its id. The last test runs the same path over long repeated shapes to bound its processor
 * time. No state is shared between tests.
 */
#include "mcp/json_rpc.h"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/cpu_time.h"
#include "testing/repeated_text.h"

namespace nurlo::mcp::JsonRpc {
namespace {

using nlohmann::json;

// The scalar inside adds no level, so the depth is exactly the number of opening brackets:
// `nested(2)` is `[[1]]`.
std::string nested(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonRpcRead, ChecksEveryMembersTypeWithoutThrowing) {
  struct Case {
    const char* text;
    Kind kind;
    // The id that `read` should keep. A bad version, method or params leaves 7 in place, while an
    // id that is a fraction, an object or a boolean reads as null.
    json id;
    // A request but for its id.
    bool unanswerableId = false;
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
      {R"({"jsonrpc":"2.0","id":7.5,"method":"ping"})", Kind::invalid, nullptr, true},
      {R"({"jsonrpc":"2.0","id":1e2,"method":"ping","params":[]})", Kind::invalid, nullptr, true},
      {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})", Kind::invalid, nullptr, true},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping","params":3})", Kind::invalid, nullptr},
      {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", Kind::invalid, nullptr, true},
      {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", Kind::invalid, nullptr, true},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", Kind::invalid, nullptr, true},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", Kind::invalid, nullptr, true},
      {R"({"jsonrpc":"2.0","id":1.5,"result":{}})", Kind::response, nullptr},
      {R"({"jsonrpc":"2.0","id":1})", Kind::invalid, 1},
      {R"("text")", Kind::invalid, nullptr},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", Kind::invalid, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Message message = read(json::parse(c.text));
    EXPECT_EQ(message.kind, c.kind);
    EXPECT_EQ(message.id, c.id);
    // Set only when the id is the sole fault: `7.5` on a sound ping sets it, but `1.5` beside
    // `"params":3` does not, nor does `1.5` on a response.
    EXPECT_EQ(message.unanswerableId, c.unanswerableId);
    // `classify` has to agree with `read` on every row, as a caller may sort messages by kind
    // before reading them.
    EXPECT_EQ(classify(json::parse(c.text)), c.kind);
  }
  Message request = read(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"echo","params":{"k":[1]}})"));
  EXPECT_EQ(request.method, "echo");
  EXPECT_EQ(request.params, json::parse(R"({"k":[1]})"));
  // Params left out read as an empty object, not null.
  EXPECT_EQ(read(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"echo"})")).params, json::object());
}

TEST(JsonRpcParse, RefusesTextNestedTooDeepBeforeParsingIt) {
  // The limit itself is still accepted; the first text below is one level past it.
  EXPECT_TRUE(parse(nested(kMaxNestingDepth)));
  // Depth is judged before syntax. The 100000 brackets that never close would otherwise be a parse
  // error, yet they must give `kInvalidRequest`.
  for (const std::string& text :
       {nested(kMaxNestingDepth + 1), nested(100000),
        R"({"jsonrpc":"2.0","id":1,"method":"x","params":{"a":)" + nested(5000) + "}}",
        R"({"jsonrpc":"2.0","id":)" + nested(5000) + R"(,"method":"x"})", std::string(100000, '['),
        // Too deep past a fault the reader stops at, or past a NUL it takes
        // for the end of the text: still refused as too deep.
        R"({"jsonrpc":"2.0","id":1,"method":x,"params":)" + nested(300) + "}",
        std::string(R"({"jsonrpc":"2.0","id":1,"method":"x"})") + '\0' + nested(300)}) {
    auto refused = parse(text);
    // Stops the test if the text was accepted, since the next lines read an error that would not
    // be there.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kInvalidRequest);
    EXPECT_EQ(refused.error().message, "Invalid Request: the message nests more than 256 levels deep");
  }
  // These stay within the depth limit, so they reach the parser and fail there: no text, an
  // unclosed object, a byte that is not UTF-8, a trailing comma and a cut literal.
  for (const char* text : {"", "{", "{\"a\":\"\xff\"}", "[1,]", "nul"}) {
    auto refused = parse(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().code, kParseError);
  }
  // A NUL ends the text, as it does for nlohmann's parser.
  EXPECT_EQ(parse(std::string("[[1]]") + '\0' + "]]x").value(), json::parse("[[1]]"));
}

// A value no reader here holds (a number past a double's range, half a
// surrogate pair) makes its own message invalid, under its id when that was
// read whole, and leaves the other members of its batch as they are.
TEST(JsonRpcParse, AValueNoReaderHoldsRefusesOnlyItsMember) {
  auto batch = parse(R"([{"jsonrpc":"2.0","id":1,"method":"ping","params":{"n":1e400}},)"
                     R"({"jsonrpc":"2.0","id":2,"method":"ping"},)"
                     R"({"jsonrpc":"2.0","id":1e400,"method":"ping"},)"
                     R"({"jsonrpc":"2.0","id":"\ud800","method":"ping"},)"
                     R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"reason":"\udfff"}},)"
                     R"({"jsonrpc":"2.0","id":6,"result":{"t":"\ud800"}}])");
  ASSERT_TRUE(batch);
  // Members 1 and 6 are faulty outside their ids, so 1 and 6 are kept. The third and fourth are
  // faulty in the id itself and read as null. The fifth has no id and becomes invalid instead of a
  // notification.
  struct Expected {
    Kind kind;
    json id;
    bool holdsUnreadable;
  } expected[] = {{Kind::invalid, 1, true},        {Kind::request, 2, false},      {Kind::invalid, nullptr, true},
                  {Kind::invalid, nullptr, true}, {Kind::invalid, nullptr, true}, {Kind::invalid, 6, true}};
  // Must hold before the loop, which indexes `expected` by the batch's own size.
  ASSERT_EQ(batch->size(), std::size(expected));
  for (size_t member = 0; member < batch->size(); ++member) {
    SCOPED_TRACE(member);
    const Message message = read((*batch)[member]);
    EXPECT_EQ(message.kind, expected[member].kind);
    EXPECT_EQ(message.id, expected[member].id);
    EXPECT_EQ(message.holdsUnreadable, expected[member].holdsUnreadable);
  }
  // The same rule without a batch: the text parses, and only reading it reports the fault.
  const auto lone = parse(R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"t":"\ud800"}})");
  ASSERT_TRUE(lone);
  EXPECT_TRUE(read(*lone).holdsUnreadable);
  EXPECT_EQ(read(*lone).id, "a");
}

// Reading a message costs time in proportion to its text: each 200 kB text
// of one shape repeated, alone, as a request's params and as a batch, is read
// well within a bound only a cost growing faster than its length reaches.
TEST(JsonRpcParse, RepeatedShapesAreReadInTimeProportionalToTheirLength) {
  const std::size_t bytes = 200'000;
  // Many of these never form valid JSON when repeated, because refusing a text must be as cheap as
  // reading one.
  const char* shapes[] = {"[", "{", "]", "}", "[]", "[],", "{},", R"({"a":)", R"({"a":1,)", R"(")", R"("\)",
                          R"(\u0000)", R"(\ud800)", R"(\ud800\udc00)", "1", "1e9", "-", "0.", "1,", R"("a",)",
                          R"("a":1,)", "[1,", R"({"":)", "tru", "null,", " ", "\n", "\xff", "\xc3\xa9", "/*",
                          R"({"jsonrpc":"2.0","id":1,"method":"ping"},)"};
  std::string distinctKeys = "{";
  // Repeating one piece would give equal keys, so `k0`, `k1` and so on are counted up to make an
  // object with many different members.
  for (std::size_t key = 0; distinctKeys.size() < bytes; ++key) distinctKeys += "\"k" + std::to_string(key) + "\":1,";
  // `classify` comes first because `read` is given the value by move. A refused text ends at
  // `parse`, whose cost still counts.
  const auto readAll = [](const std::string& text) {
    if (auto message = parse(text)) {
      (void)classify(*message);
      (void)read(std::move(*message));
    }
  };
  // The closing `"k":1}` follows the last comma with a key that no numbered one equals, so this
  // text is valid JSON.
  EXPECT_LT(testing::threadCpuTime([&] { readAll(distinctKeys + "\"k\":1}"); }), std::chrono::seconds(5));
  for (const char* shape : shapes) {
    const std::string piece = testing::repeatedTo(shape, bytes);
    // The NUL is built as a one-character string because in a literal it would end the text, and
    // the `{}` behind it would be lost.
    const std::string texts[] = {
        piece,
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"a":")" + piece + "\"}}",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[)" + piece + "]}",
        "[" + piece + "]",
        piece + std::string(1, '\0') + "{}",
    };
    // The bound covers all five texts of a shape together.
    const auto took = testing::threadCpuTime([&] {
      for (const std::string& text : texts) readAll(text);
    });
    EXPECT_LT(took, std::chrono::seconds(5)) << shape;
  }
}

}  // namespace
}  // namespace nurlo::mcp::JsonRpc
