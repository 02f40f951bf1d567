/*
 * Converts capabilities to their case names and back through one table, indexed in one direction
 * and searched in the other.
 */
#include "security/tool_capability.h"

#include <array>
#include <utility>

namespace nurlo {
namespace {

using enum ToolCapability;

// Rows must keep the enum's declaration order, because toString uses the value as an index:
// coordinateInput is 2 and reads kNames[2]. A new case needs its row at the same position.
constexpr std::array<std::pair<ToolCapability, std::string_view>, 14> kNames{{
    {accessibility, "accessibility"},
    {input, "input"},
    {coordinateInput, "coordinateInput"},
    {screenshot, "screenshot"},
    {audio, "audio"},
    {shell, "shell"},
    {files, "files"},
    {apps, "apps"},
    {windows, "windows"},
    {shortcuts, "shortcuts"},
    {system, "system"},
    {workflow, "workflow"},
    {adapter, "adapter"},
    {network, "network"},
}};

}  // namespace

std::string_view toString(ToolCapability capability) { return kNames[static_cast<size_t>(capability)].second; }

std::optional<ToolCapability> toolCapabilityFrom(std::string_view text) {
  for (const auto& [capability, name] : kNames) {
    if (name == text) return capability;
  }
  return std::nullopt;
}

}  // namespace nurlo
