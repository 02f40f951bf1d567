// Turns a tool call's arguments into the flat, redacted summary that the audit
// log keeps: one short text per argument, secrets and user content hidden.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace nurlo::AuditRedactor {

// The summary is never longer: arguments past it are left out and counted in
// a last entry "…" ("[N more arguments]"). An ordinary call's summary is a
// small part of it.
inline constexpr size_t kMaxSummaryBytes = 8 * 1024;

// The compact JSON object text of the summary; "{}" when there is nothing to
// show. `sensitive` hides every value of the call. Argument names are cut like
// values; whether a value is hidden is judged on the whole name.
std::string arguments(const std::optional<nlohmann::json>& arguments, std::string_view tool, bool sensitive);

// Whether an argument's name says its value is a secret (password, token,
// api_key, credential, cookie and the like, in any case, also as part of a
// longer name such as refresh_token).
bool namesSecret(std::string_view key);

}  // namespace nurlo::AuditRedactor
