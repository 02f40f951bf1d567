// What policy answers for one call: run it, refuse it, or ask the user.
#pragma once

#include <variant>

#include "confirmation/confirmation_request.h"
#include "security/mcp_tool_error.h"

namespace nurlo {

// Holds one of three answers, built by allow, deny or confirm; the pointer accessors return null
// when the decision is of another kind.
struct PolicyDecision {
  struct Allow {
    bool operator==(const Allow&) const = default;
  };
  // A default-constructed variant takes its first alternative, so with Allow last an unset
  // decision can never mean permission.
  std::variant<MCPToolError, ConfirmationRequest, Allow> value;

  static PolicyDecision allow() { return {Allow{}}; }
  static PolicyDecision deny(MCPToolError error) { return {std::move(error)}; }
  static PolicyDecision confirm(ConfirmationRequest request) { return {std::move(request)}; }

  bool isAllow() const { return std::holds_alternative<Allow>(value); }
  // Points into this decision, so it must not outlive it.
  const MCPToolError* denial() const { return std::get_if<MCPToolError>(&value); }
  const ConfirmationRequest* confirmation() const { return std::get_if<ConfirmationRequest>(&value); }

  bool operator==(const PolicyDecision&) const = default;
};

}  // namespace nurlo
