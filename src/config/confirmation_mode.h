// Whether confirmations ask the user or are answered at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nurlo {

enum class ConfirmationMode { prompt, deny, allow };

inline std::string_view toString(ConfirmationMode mode) {
  switch (mode) {
    case ConfirmationMode::prompt: return "prompt";
    case ConfirmationMode::deny: return "deny";
    case ConfirmationMode::allow: return "allow";
  }
  // Reached only by a value cast from outside the three enumerators; it reads as the mode that
  // asks.
  return "prompt";
}

// The match is exact, so "Deny" gives none; a caller that accepts other cases lowercases the text
// first.
inline std::optional<ConfirmationMode> confirmationModeFrom(std::string_view text) {
  if (text == "prompt") return ConfirmationMode::prompt;
  if (text == "deny") return ConfirmationMode::deny;
  if (text == "allow") return ConfirmationMode::allow;
  return std::nullopt;
}

}  // namespace nurlo
