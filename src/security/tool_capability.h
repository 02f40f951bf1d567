// What a tool exercises; policy switches and limits are kept per capability.
#pragma once

#include <optional>
#include <string_view>

namespace nurlo {

enum class ToolCapability {
  accessibility,
  input,
  coordinateInput,
  screenshot,
  audio,
  shell,
  files,
  apps,
  windows,
  shortcuts,
  system,
  workflow,
  adapter,
  network,
};

// The case name.
std::string_view toString(ToolCapability capability);
// Exact case name; any other text gives none.
std::optional<ToolCapability> toolCapabilityFrom(std::string_view text);

}  // namespace nurlo
