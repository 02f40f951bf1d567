#include "audit/audit_record.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <nlohmann/json.hpp>

#include "audit/audit_redactor.h"
#include "support/iso8601.h"
#include "support/json_reader.h"
#include "support/json_text.h"
#include "support/utf8_text.h"

namespace nurlo {
namespace {

std::optional<std::string> optionalText(const nlohmann::json& j, const char* key) {
  auto found = j.find(key);
  if (found == j.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

std::string requiredText(const nlohmann::json& j, const char* key) {
  const auto& value = j.at(key);
  if (!value.is_string()) throw nlohmann::json::type_error::create(302, std::string(key) + " must be a string", &j);
  return value.get<std::string>();
}

}  // namespace

void to_json(nlohmann::json& j, const AuditRecord& record) {
  j = nlohmann::json::object();
  j["timestamp"] = Iso8601::format(record.timestamp);
  j["sessionID"] = record.sessionID;
  j["client"] = record.client;
  j["tool"] = record.tool;
  if (record.target) j["target"] = *record.target;
  j["risk"] = record.risk;
  j["arguments"] = record.arguments;
  j["policy"] = record.policy;
  if (record.confirmation) j["confirmation"] = *record.confirmation;
  j["result"] = record.result;
  j["fallbackUsed"] = record.fallbackUsed;
  if (record.verification) j["verification"] = *record.verification;
  j["durationMs"] = record.durationMs;
  if (record.captureId) j["captureId"] = *record.captureId;
  if (record.error) j["error"] = true;
  if (record.truncated) j["truncated"] = true;
  if (record.unchanged) j["unchanged"] = true;
  if (record.withdrawn) j["withdrawn"] = true;
  if (record.stoppedByServer) j["stoppedByServer"] = true;
  if (record.notRun) j["notRun"] = true;
  if (record.cancelledByClient) j["cancelledByClient"] = true;
}

void from_json(const nlohmann::json& j, AuditRecord& record) {
  if (!j.is_object()) throw nlohmann::json::type_error::create(302, "an audit record is an object", &j);
  auto timestamp = Iso8601::parse(requiredText(j, "timestamp"));
  if (!timestamp) throw nlohmann::json::other_error::create(501, "unexpected timestamp form", &j);
  const auto& fallback = j.at("fallbackUsed");
  const auto& duration = j.at("durationMs");
  if (!fallback.is_boolean() || !(duration.is_number_integer() || duration.is_number_unsigned())) {
    throw nlohmann::json::type_error::create(302, "fallbackUsed or durationMs of the wrong type", &j);
  }
  AuditRecord decoded;
  decoded.timestamp = *timestamp;
  decoded.sessionID = requiredText(j, "sessionID");
  decoded.client = requiredText(j, "client");
  decoded.tool = requiredText(j, "tool");
  decoded.target = optionalText(j, "target");
  decoded.risk = requiredText(j, "risk");
  decoded.arguments = requiredText(j, "arguments");
  decoded.policy = requiredText(j, "policy");
  decoded.confirmation = optionalText(j, "confirmation");
  decoded.result = requiredText(j, "result");
  decoded.fallbackUsed = fallback.get<bool>();
  decoded.verification = optionalText(j, "verification");
  decoded.durationMs = duration.get<int64_t>();
  decoded.captureId = optionalText(j, "captureId");
  if (auto found = j.find("error"); found != j.end() && found->is_boolean()) decoded.error = found->get<bool>();
  if (auto found = j.find("truncated"); found != j.end() && found->is_boolean()) {
    decoded.truncated = found->get<bool>();
  }
  if (auto found = j.find("unchanged"); found != j.end() && found->is_boolean()) {
    decoded.unchanged = found->get<bool>();
  }
  if (auto found = j.find("withdrawn"); found != j.end() && found->is_boolean()) {
    decoded.withdrawn = found->get<bool>();
  }
  if (auto found = j.find("stoppedByServer"); found != j.end() && found->is_boolean()) {
    decoded.stoppedByServer = found->get<bool>();
  }
  if (auto found = j.find("notRun"); found != j.end() && found->is_boolean()) decoded.notRun = found->get<bool>();
  if (auto found = j.find("cancelledByClient"); found != j.end() && found->is_boolean()) {
    decoded.cancelledByClient = found->get<bool>();
  }
  record = std::move(decoded);
}

namespace AuditLine {
namespace {

// What each text may take of a cut line, written form and quotes included:
// the arguments' summary whole (its own bound, written with every byte at
// most doubled), every other text far more than it ever needs. All of them
// together stay under kMaxLineBytes.
constexpr size_t kArgumentsShare = 2 * AuditRedactor::kMaxSummaryBytes;
constexpr size_t kTextShare = 1024;
static_assert(kArgumentsShare + 9 * kTextShare + 512 <= kMaxLineBytes);

// Cuts the written string that starts at `start` (its opening quote) to at
// most `share` bytes, at a whole character or escape, and closes it with
// "…".
void cutWrittenString(std::string& line, size_t start, size_t share) {
  constexpr std::string_view kEnd = "\xE2\x80\xA6\"";  // "…" and the closing quote
  const size_t limit = start + share - kEnd.size();
  const size_t closing = line.size() - 1;
  size_t at = start + 1;
  while (at < closing) {
    // An escape, or a character of the written text, which is well-formed
    // UTF-8: ill-formed bytes were replaced as it was written.
    const size_t length = line[at] == '\\' ? (line[at + 1] == 'u' ? 6 : 2)
                                            : std::max<size_t>(1, Utf8Text::characterLength(line, at));
    if (at + length > limit) break;
    at += length;
  }
  line.resize(at);
  line += kEnd;
}

// Written field by field rather than through a value: every tool call writes
// one. The keys go in the order compact() sorts them, absent ones left out,
// so the line reads exactly as the record's value would be written. Each key
// comes with its punctuation as one piece of known length. With `cut`, each
// text longer than its share is cut.
std::string encodeLine(const AuditRecord& record, bool cut) {
  using namespace std::string_view_literals;
  std::string line;
  line.reserve(256 + (cut ? kMaxLineBytes : record.arguments.size() + record.result.size()));
  auto text = [&](std::string_view keyed, std::string_view value, size_t share = kTextShare) {
    line += keyed;
    const size_t start = line.size();
    JsonText::appendCompactString(line, value);
    if (cut && line.size() - start > share) cutWrittenString(line, start, share);
  };
  auto optionalText = [&](std::string_view keyed, const std::optional<std::string>& value) {
    if (value) text(keyed, *value);
  };
  text("{\"arguments\":"sv, record.arguments, kArgumentsShare);
  if (record.cancelledByClient) line += ",\"cancelledByClient\":true"sv;
  optionalText(",\"captureId\":"sv, record.captureId);
  text(",\"client\":"sv, record.client);
  optionalText(",\"confirmation\":"sv, record.confirmation);
  line += ",\"durationMs\":"sv;
  char digits[24];
  line.append(digits, std::to_chars(digits, digits + sizeof digits, record.durationMs).ptr);
  if (record.error) line += ",\"error\":true"sv;
  line += record.fallbackUsed ? ",\"fallbackUsed\":true"sv : ",\"fallbackUsed\":false"sv;
  if (record.notRun) line += ",\"notRun\":true"sv;
  text(",\"policy\":"sv, record.policy);
  text(",\"result\":"sv, record.result);
  text(",\"risk\":"sv, record.risk);
  text(",\"sessionID\":"sv, record.sessionID);
  if (record.stoppedByServer) line += ",\"stoppedByServer\":true"sv;
  optionalText(",\"target\":"sv, record.target);
  text(",\"timestamp\":"sv, Iso8601::format(record.timestamp));
  text(",\"tool\":"sv, record.tool);
  if (record.truncated || cut) line += ",\"truncated\":true"sv;
  if (record.unchanged) line += ",\"unchanged\":true"sv;
  optionalText(",\"verification\":"sv, record.verification);
  if (record.withdrawn) line += ",\"withdrawn\":true"sv;
  line += '}';
  return line;
}

}  // namespace

std::string encode(const AuditRecord& record) {
  std::string line = encodeLine(record, false);
  if (line.size() <= kMaxLineBytes) return line;
  return encodeLine(record, true);
}

std::optional<AuditRecord> decode(std::string_view line) {
  // The parser takes a NUL for the end of its input and would read the line
  // up to it, whatever follows. No JSON text holds a NUL (inside a string it
  // is written escaped), so a line that does is no record.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  auto parsed = JsonReader::read(line).value_or(nlohmann::json::value_t::discarded);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  // A line that lacks a field is told without an exception, which costs far
  // more than reading the line: a file of many such lines is read quickly.
  for (const char* key : {"timestamp", "sessionID", "client", "tool", "risk", "arguments", "policy", "result",
                          "fallbackUsed", "durationMs"}) {
    if (!parsed.contains(key)) return std::nullopt;
  }
  try {
    return parsed.get<AuditRecord>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace AuditLine

}  // namespace nurlo
