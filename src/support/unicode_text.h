// Text operations that count and change user-perceived characters (grapheme
// clusters) rather than bytes, so emoji and accented letters count as one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nurlo::UnicodeText {

size_t characterCount(std::string_view text);

// Whether the text holds more than `most` characters, reading of a long
// text no more than it takes to tell.
bool holdsMoreCharactersThan(std::string_view text, size_t most);

// The first `count` characters (the whole text when it is shorter).
std::string prefix(std::string_view text, size_t count);

// Without white space and line breaks at either end.
std::string trimmed(std::string_view text);

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

}  // namespace nurlo::UnicodeText
