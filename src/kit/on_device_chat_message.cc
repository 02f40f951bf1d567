/*
 * Converts chat roles to and from their texts; the two functions must agree on the spellings for a
 * role to survive a round trip.
 */
#include "kit/on_device_chat_message.h"

namespace nurlo::kit {

std::string_view toString(OnDeviceChatMessage::Role role) {
  return role == OnDeviceChatMessage::Role::user ? "user" : "assistant";
}

std::optional<OnDeviceChatMessage::Role> chatRoleFrom(std::string_view text) {
  if (text == "user") return OnDeviceChatMessage::Role::user;
  if (text == "assistant") return OnDeviceChatMessage::Role::assistant;
  return std::nullopt;
}

}  // namespace nurlo::kit
