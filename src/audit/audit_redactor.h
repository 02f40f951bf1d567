// Turns a tool call's arguments into the flat, redacted summary that the audit
// log keeps: one short text per argument, secrets and user content hidden.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace nurlo::AuditRedactor {

// The summary is never longer: arguments past it are left out and counted in
// a last entry "…" ("[N more arguments]", "[1 more argument]"). An ordinary
// call's summary is a small part of it.
inline constexpr size_t kMaxSummaryBytes = 8 * 1024;

// Whether the call's tool takes an argument of that name.
using TakesArgument = std::function<bool(std::string_view name)>;

// The compact JSON object text of the summary; "{}" when there is nothing to
// show. `sensitive` hides every value of the call. Argument names are cut like
// values; whether a value is hidden is judged on the whole name. With
// `takes`, an argument the tool does not take is only counted in "…": a
// client can't fill the line with what the call never used.
std::string arguments(const std::optional<nlohmann::json>& arguments, std::string_view tool, bool sensitive,
                      const TakesArgument& takes = {});

// Whether an argument's name says its value is a secret, in any case and
// with "-", "_", "." or no separator: password, token, api_key, credential and
// the like anywhere in the name (refresh_token); pass, pwd, auth, bearer,
// sessionid, cookie, otp, pin and the like as whole words of it (db_pass,
// X-Auth, sessionId; not bypass, author, spinner).
bool namesSecret(std::string_view key);

// Whether the audit hides an argument's value as the user's own content
// (typed text, commands, addresses, queries), by its name in any case.
bool namesContent(std::string_view key);

}  // namespace nurlo::AuditRedactor
