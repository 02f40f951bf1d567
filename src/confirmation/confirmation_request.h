// One question to the user about one action.
#pragma once

#include <chrono>
#include <string>

#include "security/risk_level.h"

namespace nurlo {

struct ConfirmationRequest {
  std::string id;         // a UUID, unique per request
  std::string sessionID;  // the session that asked; grants are recorded there
  std::string client;
  std::string tool;
  std::string target;  // what the action acts on, for the user to read
  std::string effect;
  RiskLevel risk = RiskLevel::destructive;
  bool reversible = false;
  std::string preview;     // what would happen
  std::string grantToken;  // "once:…" tokens are never recorded
  std::string fingerprint;
  bool grantable = false;
  std::chrono::system_clock::time_point expiresAt;
  std::string title;
  std::string why;
  bool requiresHold = false;
  bool isCode = false;

  // A request is its id.
  bool operator==(const ConfirmationRequest& other) const { return id == other.id; }
};

}  // namespace nurlo
