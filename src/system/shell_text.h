// A command text as code points, and the character classes the shell
// guard's reading of it needs.
#pragma once

#include <cstddef>
#include <string>

namespace nurlo::ShellText {

// Malformed UTF-8 becomes U+FFFD, one replacement per bad sequence.
std::u32string codePoints(const std::string& text);
// How many code points codePoints makes of the text.
std::size_t codePointCount(const std::string& text);
std::string utf8(const std::u32string& points);

bool isWhiteSpace(char32_t c);

// What separates words for zsh: a carriage return, a form feed or a Unicode
// space is part of a word, so a "#" after one starts no comment.
bool isBlank(char32_t c);

// A letter or number in the Unicode sense, as in a variable's name.
bool isLetterOrNumber(char32_t c);

}  // namespace nurlo::ShellText
