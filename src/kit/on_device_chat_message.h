// One message of the chat with the on-device assistant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/uuid.h"

namespace nurlo::kit {

struct OnDeviceChatMessage {
  enum class Role { user, assistant };

  Uuid id;
  Role role = Role::user;
  std::string text;

  bool operator==(const OnDeviceChatMessage&) const = default;
};

std::string_view toString(OnDeviceChatMessage::Role role);
// Exactly "user" or "assistant".
std::optional<OnDeviceChatMessage::Role> chatRoleFrom(std::string_view text);

}  // namespace nurlo::kit
