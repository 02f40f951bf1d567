// One audited tool call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace nurlo {

struct AuditRecord {
  std::string timestamp;
  std::string sessionID;
  std::string client;
  std::string tool;
  std::optional<std::string> target;
  std::string risk;
  nlohmann::json arguments = nlohmann::json::object();
  std::string policy;
  std::optional<std::string> confirmation;
  std::string result;
  bool fallbackUsed = false;
  std::optional<std::string> verification;
  int64_t durationMs = 0;
  std::optional<std::string> captureId;

  bool operator==(const AuditRecord&) const = default;
};

}  // namespace nurlo
