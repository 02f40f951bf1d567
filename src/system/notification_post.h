// Showing a notification banner by running one line of AppleScript
// ("display notification") through the script runner.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "support/tool_text.h"

namespace nurlo {

// The system sounds a notification may name, in the order they are listed.
inline constexpr std::array<std::string_view, 14> kNotificationSounds = {
    "Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse", "Ping", "Pop", "Purr", "Sosumi",
    "Submarine", "Tink"};

// display notification "…" with title "…" [subtitle "…"] [sound name "…"];
// an empty subtitle or sound adds no clause.
std::string notificationScript(const std::string& message, const std::string& title,
                               const std::optional<std::string>& subtitle, const std::optional<std::string>& sound);

// Refuses an unknown sound before anything runs; otherwise runs the script
// (10 s at most) and says what came of it. Never fails: every outcome is a
// sentence.
ToolText postNotification(const std::string& message, const std::string& title,
                             const std::optional<std::string>& subtitle, const std::optional<std::string>& sound);

}  // namespace nurlo
