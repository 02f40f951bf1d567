// Byte-level text work on the ASCII blanks of protocols, command output and
// files people write, where nothing beyond ASCII counts as space (for
// Unicode white space see UnicodeText::trimmed).
#pragma once

#include <string>
#include <string_view>

namespace nurlo::AsciiText {

// Space, tab, line feed, carriage return, vertical tab and form feed: what
// isspace takes in the C locale.
inline constexpr std::string_view kBlanks = " \t\n\r\v\f";
inline constexpr std::string_view kSpacesAndTabs = " \t";

// The text without the given blanks at either end; a view into `text`.
std::string_view trimmed(std::string_view text, std::string_view blanks = kBlanks);

// The text as it can be shown on one line: printable ASCII as it is, a tab,
// line feed or carriage return as \t, \n or \r, and every other byte (a
// control character, or one of a character beyond ASCII) as \xNN.
std::string escaped(std::string_view text);

// The text with A to Z as a to z and every other byte as it is, for words
// matched against ASCII names (for letters beyond ASCII see
// UnicodeText::lowercased).
std::string lowercased(std::string_view text);

}  // namespace nurlo::AsciiText
