/*
 * Turns a tool error into the text a client receives: a readable sentence, a blank line, then a
 * one-line JSON envelope. The table kCodes holds the raw name and the prefix of each code, and
 * lookups by code and by name both read it. result() joins the two parts, and
 * withoutErrorEnvelope() finds the second by its opening bytes, so both must keep the same key and
 * blank line.
 */
#include "security/mcp_tool_error.h"

#include <array>

#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "support/utf8_text.h"

namespace nurlo {
namespace {

struct CodeText {
  MCPToolError::Code code;
  std::string_view raw;
  std::string_view prefix;
};

using enum MCPToolError::Code;

constexpr std::array<CodeText, 14> kCodes{{
    {invalidInput, "invalidInput", "Invalid input: "},
    {missingPermission, "missingPermission", "Missing macOS permission: "},
    {policyDenied, "policyDenied", "Policy denied this action: "},
    {confirmationRequired, "confirmationRequired", "Confirmation required: "},
    {userRejected, "userRejected", "The user denied this action: "},
    {userCancelled, "userCancelled", "The user cancelled this action: "},
    {timeout, "timeout", "Timed out: "},
    {executionFailure, "executionFailure", "Execution failed: "},
    {verificationFailure, "verificationFailure", "Could not verify the result: "},
    {staleElement, "staleElement", "Stale element: "},
    {unsupportedOperation, "unsupportedOperation", "Unsupported: "},
    {emergencyStop, "emergencyStop", "Emergency stop is active: "},
    {withdrawn, "withdrawn", "Withdrawn: "},
    {serverBusy, "serverBusy", ""},
}};

constexpr bool indexedByCode() {
  for (size_t i = 0; i < kCodes.size(); ++i) {
    if (static_cast<size_t>(kCodes[i].code) != i) return false;
  }
  return true;
}
// entry() indexes the table by the enum's value without a bounds check, so a row out of place
// would give another code's words. The check sees only rows that exist: a code appended to the
// enum needs its row and a larger array size as well.
static_assert(indexedByCode(), "kCodes must list the codes in declaration order");

const CodeText& entry(MCPToolError::Code code) { return kCodes[static_cast<size_t>(code)]; }

// The envelope, or none when the message or details are not UTF-8 text
// (the writer would replace those bytes, and the envelope must say exactly
// what the sentence says).
std::optional<std::string> envelope(const MCPToolError& error) {
  if (!Utf8Text::isValid(error.message)) return std::nullopt;
  for (const auto& [name, value] : error.details) {
    if (!Utf8Text::isValid(name) || !Utf8Text::isValid(value)) return std::nullopt;
  }
  nlohmann::json inner{{"code", toString(error.code)}, {"message", error.message}};
  // The key is absent when there are no details, so a reader must treat it as optional.
  if (!error.details.empty()) inner["details"] = error.details;
  return JsonText::compact(nlohmann::json{{"qorvel_error", std::move(inner)}});
}

}  // namespace

std::string_view toString(MCPToolError::Code code) { return entry(code).raw; }

std::optional<MCPToolError::Code> toolErrorCodeFrom(std::string_view text) {
  for (const auto& item : kCodes) {
    if (item.raw == text) return item.code;
  }
  return std::nullopt;
}

std::string_view withoutErrorEnvelope(std::string_view text) {
  constexpr std::string_view kEnvelope = "\n\n{\"qorvel_error\":";
  // The last match is the real envelope even when the message quotes one: the quoted copy stands
  // earlier, and inside JSON its line breaks are escaped.
  const size_t at = text.rfind(kEnvelope);
  if (at == std::string_view::npos || !text.ends_with('}')) return text;
  return text.substr(0, at);
}

std::string MCPToolError::humanMessage() const { return std::string(entry(code).prefix) + message; }

mcp::CallToolResult MCPToolError::result() const {
  // Text that is not UTF-8 leaves an envelope with the code alone, such as
  // {"qorvel_error":{"code":"timeout"}}; the sentence before it still carries the message.
  std::string json = envelope(*this).value_or(
      std::string(R"({"qorvel_error":{"code":")") + std::string(toString(code)) + R"("}})");
  return mcp::CallToolResult::makeText(humanMessage() + "\n\n" + json, /*isError=*/true);
}

}  // namespace nurlo
