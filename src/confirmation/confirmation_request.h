// One question to the user about one action, and its form as a request file
// of the confirmation mailbox.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "security/risk_level.h"

namespace nurlo {

struct ConfirmationRequest {
  std::string id;         // a UUID in canonical upper-case text (newUUID()); the request's identity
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
  // Whether the answer "persist" may keep the grant for good; otherwise it
  // is kept for the session, as "allowSession" keeps it.
  bool persistable = true;
  std::chrono::system_clock::time_point expiresAt{};
  std::string title;
  std::string why;
  bool requiresHold = false;
  bool isCode = false;

  // Two requests are the same question when their ids are equal.
  bool operator==(const ConfirmationRequest& other) const { return id == other.id; }
};

// Every field under its own name; the id as canonical upper-case UUID text,
// the risk as its name, the expiry in whole UTC seconds.
void to_json(nlohmann::json& j, const ConfirmationRequest& request);
// Every key is required with its JSON type, and the id must be a UUID;
// otherwise throws nlohmann::json::exception. Unknown keys are ignored; an
// unknown risk reads as destructive. "persistable" alone may be missing (a
// request written before it was kept) and then reads as "grantable" does.
void from_json(const nlohmann::json& j, ConfirmationRequest& request);

namespace ConfirmationID {

// The canonical upper-case form of a UUID text (either case accepted), or
// empty when the text is not a UUID. Mailbox file names are built only from it.
std::string canonical(std::string_view text);

}  // namespace ConfirmationID

}  // namespace nurlo
