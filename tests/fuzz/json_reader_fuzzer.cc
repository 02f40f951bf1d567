// Any text a client sends is read by the message reader instead of
// nlohmann's parser, so the two must agree on every input: the same texts
// refused, the same values built, of the same types.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_environment.h"
#include "mcp/json_rpc.h"
#include "support/json_nesting.h"
#include "support/json_reader.h"
#include "testing/same_json_reading.h"

using namespace nurlo;
using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Messages nested deeper are refused before either reader sees them.
  if (!JsonNesting::within(text, mcp::JsonRpc::kMaxNestingDepth)) return 0;
  const json expected = json::parse(text.begin(), text.end(), nullptr, false);
  const std::optional<json> read = JsonReader::parse(text, mcp::JsonRpc::kMaxNestingDepth);
  fuzzing::require(expected.is_discarded() == !read.has_value(), "the readers disagree on whether the text is JSON");
  if (read) fuzzing::require(testing::sameJsonReading(*read, expected), "the readers built different values");
  return 0;
}
