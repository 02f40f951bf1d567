/*
 * Refuses a call whose application name is too long, using the tool's profile to decide whether
 * "name" is checked as well as "app". Arguments that are missing or not text pass without a
 * refusal.
 */
#include "security/app_name_arguments.h"

#include <string>

namespace nurlo::AppNameArguments {

bool nameIsApplication(std::string_view tool, const ToolProfile& profile) {
  return profile.hasCapability(ToolCapability::apps) || tool == "inspect_application";
}

std::optional<MCPToolError> problem(std::string_view tool, const std::optional<mcp::Value>& arguments) {
  if (!arguments || !arguments->is_object()) return std::nullopt;
  const auto& profiles = ToolProfiles::all();
  const auto profile = profiles.find(std::string(tool));
  if (profile == profiles.end()) return std::nullopt;
  // "app" comes first, so when both are too long the refusal names "app".
  for (std::string_view key : {"app", "name"}) {
    if (key == "name" && !nameIsApplication(tool, profile->second)) continue;
    auto found = arguments->find(std::string(key));
    if (found == arguments->end() || !found->is_string()) continue;
    // Counts bytes, and a name of exactly kLongestName passes. The reference avoids copying a huge
    // text just to measure it.
    if (found->get_ref<const std::string&>().size() <= kLongestName) continue;
    return MCPToolError{MCPToolError::Code::invalidInput,
                        std::string(key) + " is longer than " + std::to_string(kLongestName) +
                            " bytes; give the application's name as it shows, or its bundle identifier.",
                        {{"argument", std::string(key)}}};
  }
  return std::nullopt;
}

}  // namespace nurlo::AppNameArguments
