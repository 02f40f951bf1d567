// The id of a request too long to be read whole, found in the bytes kept of
// its two ends: a client whose request is refused for its length waits for an
// answer under its own id, not under null.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace nurlo::mcp {

// How many bytes of each end are kept while the rest is dropped.
inline constexpr size_t kCutMessageEnd = 256;

// The "id" when it is one of the top-level object's leading members that are
// plain strings or numbers (as most clients write it: after "jsonrpc"), or its
// last member (as the MCP SDK writes it), and a string or an integer. Absent
// when neither end says for sure, or the id is one no answer may carry: an id
// nested deeper or inside a string is never taken for it.
std::optional<nlohmann::json> cutMessageId(std::string_view head, std::string_view tail);

}  // namespace nurlo::mcp
