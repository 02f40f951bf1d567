// Counting and cutting text by user-perceived characters (extended grapheme
// clusters), the unit every length a person reads is given in.
#pragma once

#include <cstddef>
#include <string>

namespace nurlo::Graphemes {

size_t count(const std::string& text);

// The first `limit` characters (the whole text when it is shorter).
std::string prefix(const std::string& text, size_t limit);

// The same within `maxBytes` bytes as well, cut where a character of
// thousands of combining marks would pass them: at the end of a code point,
// never inside one.
std::string prefix(const std::string& text, size_t limit, size_t maxBytes);

}  // namespace nurlo::Graphemes
