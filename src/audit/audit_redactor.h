// Turns a tool call's arguments into the flat, redacted summary that the audit
// log keeps: one short text per argument, secrets and user content hidden.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace nurlo::AuditRedactor {

// The compact JSON object text of the summary; "{}" when there is nothing to
// show. `sensitive` hides every value of the call.
std::string arguments(const std::optional<nlohmann::json>& arguments, std::string_view tool, bool sensitive);

}  // namespace nurlo::AuditRedactor
