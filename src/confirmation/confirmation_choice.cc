/*
 * Maps confirmation choices to their text and back through one table, indexed by enum value one
 * way and searched in order the other.
 */
#include "confirmation/confirmation_choice.h"

#include <array>
#include <utility>

namespace nurlo {
namespace {

using enum ConfirmationChoice;

// Order must match the enum's declaration, as toString() indexes by value: deny is 3, the fourth
// entry.
constexpr std::array<std::pair<ConfirmationChoice, std::string_view>, 6> names{{
    {allowOnce, "allowOnce"},
    {allowSession, "allowSession"},
    {persist, "persist"},
    {deny, "deny"},
    {emergencyStop, "emergencyStop"},
    {expired, "expired"},
}};

}  // namespace

std::string_view toString(ConfirmationChoice choice) { return names[static_cast<size_t>(choice)].second; }

std::optional<ConfirmationChoice> confirmationChoiceFrom(std::string_view text) {
  for (const auto& [choice, name] : names) {
    if (name == text) return choice;
  }
  return std::nullopt;
}

}  // namespace nurlo
