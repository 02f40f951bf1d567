// The user's answer to a confirmation; each is written as its name.
#pragma once

#include <optional>
#include <string_view>

namespace nurlo {

enum class ConfirmationChoice { allowOnce, allowSession, persist, deny, emergencyStop, expired };

std::string_view toString(ConfirmationChoice choice);
// Exact name; any other text gives no choice.
std::optional<ConfirmationChoice> confirmationChoiceFrom(std::string_view text);

}  // namespace nurlo
