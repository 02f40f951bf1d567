// The arguments that name files and folders, read once for every tool before
// anything looks at the disk: policy, the canonical form and the file work
// must all see one and the same place, so a text that some of them would read
// differently (a NUL byte, where the system's calls stop reading, or a "."
// or ".." step) is refused outright.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/types.h"
#include "security/mcp_tool_error.h"

namespace nurlo::PathArguments {

// Far beyond any path a system takes whole (1,024 bytes on macOS, 4,096 on
// Linux), yet short enough that every step of a call reads it at once.
inline constexpr size_t kLongestPath = 64 * 1024;

// In the order policy takes the call's target paths from them.
inline constexpr std::array<std::string_view, 5> kNames = {"path", "from", "to", "destination", "source"};

// The sentence saying what is wrong with the text given as the named
// argument; none when it names one place plainly.
std::optional<std::string> problemWith(std::string_view name, std::string_view text);

// The invalidInput refusal for the first path argument (a text under one of
// kNames) with a problem; none when there is none.
std::optional<MCPToolError> problem(const std::optional<mcp::Value>& arguments);

}  // namespace nurlo::PathArguments
