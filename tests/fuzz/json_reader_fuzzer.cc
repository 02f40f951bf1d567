// Any text a client sends is read by the message reader instead of
// nlohmann's parser, so the two must agree on every input: the same texts
// refused, the same values built, of the same types. The reader of a peer's
// messages reads them the same, but for the values it stands in for (a
// number past a double's range, half a surrogate pair): a text it reads that
// the others refuse holds at least one, and it names only members there are.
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
  const auto withStandIns = JsonReader::parseWithStandIns(text, mcp::JsonRpc::kMaxNestingDepth);
  if (read) {
    fuzzing::require(withStandIns && withStandIns->standIns.empty() && withStandIns->value == *read,
                     "a message read with stand-ins differs where nothing stands in");
  } else if (withStandIns) {
    fuzzing::require(!withStandIns->standIns.empty(), "a text no reader takes was read with no stand-in");
    const size_t members = withStandIns->value.is_array() ? withStandIns->value.size() : 1;
    for (size_t at = 0; at < withStandIns->standIns.size(); ++at) {
      fuzzing::require(withStandIns->standIns[at] < members, "a stand-in's member is past the text's end");
      fuzzing::require(at == 0 || withStandIns->standIns[at - 1] < withStandIns->standIns[at],
                       "stand-ins' members are named out of order");
    }
  }
  return 0;
}
