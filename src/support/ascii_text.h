// Byte-level text work on the ASCII blanks of protocols, command output and
// files people write, where nothing beyond ASCII counts as space (for
// Unicode white space see UnicodeText::trimmed).
#pragma once

#include <string_view>

namespace nurlo::AsciiText {

// Space, tab, line feed, carriage return, vertical tab and form feed: what
// isspace takes in the C locale.
inline constexpr std::string_view kBlanks = " \t\n\r\v\f";
inline constexpr std::string_view kSpacesAndTabs = " \t";

// The text without the given blanks at either end; a view into `text`.
std::string_view trimmed(std::string_view text, std::string_view blanks = kBlanks);

}  // namespace nurlo::AsciiText
