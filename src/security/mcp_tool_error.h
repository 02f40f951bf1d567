// The one error value of a failed tool call, and the tool result a client
// receives for it: a sentence to read, then a "qorvel_error" envelope to parse.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/types.h"

namespace nurlo {

struct MCPToolError {
  enum class Code {
    invalidInput,
    missingPermission,
    policyDenied,
    confirmationRequired,
    userRejected,
    userCancelled,
    timeout,
    executionFailure,
    verificationFailure,
    staleElement,
    unsupportedOperation,
    emergencyStop,
    // The question was taken back unanswered, or its answer left undone,
    // because the client that asked had gone: nobody's choice.
    withdrawn,
    // The server had no room for the call and refused it before it began:
    // nothing was done, and the tool did not run. Its words say so already,
    // so the code adds no prefix of its own.
    serverBusy,
  };

  Code code;
  std::string message;
  std::map<std::string, std::string> details;

  bool operator==(const MCPToolError&) const = default;

  // The code's prefix followed by the message; the details are left out.
  std::string humanMessage() const;

  // The error as a tool result marked as an error. Never fails.
  mcp::CallToolResult result() const;
};

// A tool's error text without the envelope written after its sentence for
// programs: what a person reads. Text without an envelope comes back whole.
std::string_view withoutErrorEnvelope(std::string_view text);

// The code's raw text, its case name.
std::string_view toString(MCPToolError::Code code);
// Exact, case-sensitive; any other text gives none.
std::optional<MCPToolError::Code> toolErrorCodeFrom(std::string_view text);

}  // namespace nurlo
