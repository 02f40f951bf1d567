// A filled-in confirmation request for the confirmation tests.
#pragma once

#include <chrono>

#include "confirmation/confirmation_request.h"
#include "session/session_manager.h"

namespace nurlo::testing {

// Each call makes a new id, so two samples are separate questions, while the session, client and
// grant token stay the same unless a test changes them.
inline ConfirmationRequest sampleRequest(std::chrono::system_clock::duration expiresIn = std::chrono::seconds(60)) {
  ConfirmationRequest request;
  request.id = newUUID();
  request.sessionID = "session-1";
  request.client = "Cursor";
  request.tool = "set_value";
  request.target = "/Applications/Notes.app";
  request.effect = "Types into a field";
  request.risk = RiskLevel::dataChanging;
  request.reversible = true;
  request.preview = "value: hello";
  request.grantToken = "tool:set_value|app:com.apple.notes";
  request.fingerprint = "abc123";
  request.grantable = true;
  // Rounded down to a whole second, so up to a second of the lifetime is lost: 3 s asked at 12.7 s
  // gives 15 s, leaving 2.3 s. A negative lifetime gives a request already expired.
  request.expiresAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + expiresIn);
  request.title = "Allow set value?";
  request.why = "Notes is protected";
  return request;
}

}  // namespace nurlo::testing
