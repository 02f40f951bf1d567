// The settings nurlo reads from QORVEL_ environment variables, and, for a
// QORVEL_ name it reads nothing under, what does that job instead.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nurlo::SettingNames {

// The settings read from the environment, each without its QORVEL_ prefix.
std::span<const std::string_view> read();

bool isRead(std::string_view setting);

// For a setting (without its prefix) that no variable sets: the variable
// of the product's own prefix when one is read under it ("NURLO_SCENE" for
// SCENE), or that does its job when it only looks misspelled ("QORVEL_SHELL"
// for SHEL),
// else the option or configuration key that sets it ("--port, or
// \"server\".\"port\" in the configuration file"); none when nothing does.
std::optional<std::string> insteadOf(std::string_view setting);

}  // namespace nurlo::SettingNames
