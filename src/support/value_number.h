// Reading an MCP JSON value as a number, the way tool arguments are read.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace nurlo {

// An integer or a floating-point value as a double; any other kind, a string
// of digits included, gives none.
std::optional<double> numberValue(const nlohmann::json& value);

}  // namespace nurlo
