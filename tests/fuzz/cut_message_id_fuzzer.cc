// The two ends kept of a stdio message too long to read whole, as the stdio
// transport keeps them: whatever they hold, the id taken from them is a plain
// string or integer, and never another than the message's own. Where the two
// ends make the whole message (nothing was dropped between them) and it is an
// object with one top-level "id", an id found must be that one.
//
// The input is the message: its head is at most the first half, and at most
// as many bytes as the transport keeps; its tail is the rest's last bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_environment.h"
#include "mcp/cut_message_id.h"

using namespace nurlo;

namespace {

// The top-level "id" of a whole message, when there is exactly one.
std::optional<nlohmann::json> soleTopLevelId(const std::string& whole) {
  int ids = 0;
  auto countIds = [&ids](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed == "id") ++ids;
    return true;
  };
  nlohmann::json message = nlohmann::json::parse(whole, countIds, false);
  if (message.is_discarded() || !message.is_object() || ids != 1) return std::nullopt;
  return message["id"];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const size_t headLength = std::min(size / 2, mcp::kCutMessageEnd);
  const std::string_view head = message.substr(0, headLength);
  const std::string_view rest = message.substr(headLength);
  const std::string_view tail = rest.substr(rest.size() - std::min(rest.size(), mcp::kCutMessageEnd));

  auto id = mcp::cutMessageId(head, tail);
  if (!id) return 0;
  fuzzing::require(id->is_string() || id->is_number_integer() || id->is_number_unsigned(),
                   "an id taken from the ends is neither string nor integer");
  fuzzing::require(fuzzing::isStrictJson(id->dump()), "an id taken from the ends is no valid JSON");
  if (tail.size() == rest.size()) {
    auto own = soleTopLevelId(std::string(message));
    if (own) fuzzing::require(*own == *id, "the id taken from the ends is not the message's own");
  }
  return 0;
}
