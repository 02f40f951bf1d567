// The arguments that name the application a call acts on, read before
// anything resolves them: a real application's name is short, and a name
// of megabytes would be carried into the question, the audit and the card
// that asks about it, each reading it whole. Bounded as a path is.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "mcp/types.h"
#include "security/mcp_tool_error.h"
#include "security/path_arguments.h"
#include "security/tool_profiles.h"

namespace nurlo::AppNameArguments {

inline constexpr size_t kLongestName = PathArguments::kLongestPath;

// Whether the tool's "name" argument names an application: the application
// tools' does, and inspect_application's; read elsewhere, "name" is no
// application. "app" names one for every tool.
bool nameIsApplication(std::string_view tool, const ToolProfile& profile);

// The invalidInput refusal for an application's name longer than
// kLongestName bytes; none for the arguments of an unknown tool or when
// every such name is within it.
std::optional<MCPToolError> problem(std::string_view tool, const std::optional<mcp::Value>& arguments);

}  // namespace nurlo::AppNameArguments
