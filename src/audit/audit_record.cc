#include "audit/audit_record.h"

#include <nlohmann/json.hpp>

#include "support/iso8601.h"
#include "support/json_text.h"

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
  record = std::move(decoded);
}

namespace AuditLine {

// Written field by field rather than through a value: every tool call writes
// one. The keys go in the order compact() sorts them, absent ones left out,
// so the line reads exactly as the record's value would be written.
std::string encode(const AuditRecord& record) {
  std::string line;
  line.reserve(256 + record.arguments.size() + record.result.size());
  auto text = [&](const char* key, const std::string& value) {
    line += line.empty() ? "{\"" : ",\"";
    line += key;
    line += "\":";
    JsonText::appendCompactString(line, value);
  };
  auto optionalText = [&](const char* key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  };
  text("arguments", record.arguments);
  optionalText("captureId", record.captureId);
  text("client", record.client);
  optionalText("confirmation", record.confirmation);
  line += ",\"durationMs\":" + std::to_string(record.durationMs);
  line += record.fallbackUsed ? ",\"fallbackUsed\":true" : ",\"fallbackUsed\":false";
  text("policy", record.policy);
  text("result", record.result);
  text("risk", record.risk);
  text("sessionID", record.sessionID);
  optionalText("target", record.target);
  text("timestamp", Iso8601::format(record.timestamp));
  text("tool", record.tool);
  optionalText("verification", record.verification);
  line += '}';
  return line;
}

std::optional<AuditRecord> decode(std::string_view line) {
  auto parsed = nlohmann::json::parse(line, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  try {
    return parsed.get<AuditRecord>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace AuditLine

}  // namespace nurlo
