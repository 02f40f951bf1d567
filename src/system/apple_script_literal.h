// Any text as an AppleScript string literal, so text from an agent can be
// embedded in a generated script without changing what the script does.
#pragma once

#include <string>
#include <string_view>

namespace nurlo {

// Backslashes, double quotes, line breaks (a CR LF pair becomes one \n) and
// tabs escaped, the whole in double quotes; everything else unchanged.
std::string appleScriptLiteral(std::string_view text);

}  // namespace nurlo
