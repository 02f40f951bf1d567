// The name an MCP client gives itself, as it is kept: a session, a presence
// marker and every question and audit line show it, so what a client sends
// is cut to a length a person can read and loses the characters that would
// break a line, turn the text around it or hide in it unseen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nurlo::ClientName {

// The most characters (code points) a kept name holds.
constexpr std::size_t kLongest = 100;

// The reported name without control characters (line breaks included),
// bidirectional formatting characters and characters that show nothing
// (a joiner between two emoji, which fuses them, stays), ill-formed UTF-8
// repaired, cut after kLongest characters.
std::string stored(std::string_view reported);

}  // namespace nurlo::ClientName
