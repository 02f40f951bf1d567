// A confirmation waiting for the user, as the confirmation card shows it.
// The gateway's request of the same name carries what policy decided; the
// live dashboard service turns the one into this one.
#pragma once

#include <optional>
#include <string>

#include "kit/mcp_client.h"
#include "kit/risk_level.h"
#include "kit/uuid.h"

namespace nurlo::kit {

struct ConfirmationRequest {
  Uuid id;
  MCPClient client;
  std::string title;
  std::string action;
  std::string target;
  RiskLevel risk = RiskLevel::low;
  bool isReversible = false;
  std::optional<std::string> preview;
  bool isCode = false;  // the card then words a refusal as not running it
  std::string why;
  std::string policy;
  std::optional<std::string> permanentScope;  // none when no persistent approval is offered
  bool requiresHold = false;
  // Whether an answer can outlast this call: a request whose grant would be
  // one-time (Shell, a staged cleanup) offers no "for this session".
  bool grantable = true;
  // The asking session's id; it names a session of this process's list only
  // when the asker is served here.
  std::string sessionID;

  bool operator==(const ConfirmationRequest&) const = default;
};

}  // namespace nurlo::kit
