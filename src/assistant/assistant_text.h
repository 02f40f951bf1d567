// Character classes the assistant's text rules need, judged per user-visible
// character by its first code point, as people read letters and numbers.
#pragma once

#include <string>
#include <string_view>

namespace nurlo::AssistantText {

// Only the letters (with their accents), in order.
std::string lettersOnly(std::string_view text);

// Every run of characters that are neither letters nor numbers becomes one
// space, with none at either end.
std::string lettersAndNumbersAsWords(std::string_view text);

// The text as one value of a URL query: everything but ASCII letters,
// digits and "-._~" percent-encoded as UTF-8, so "&", "+" and "=" in a
// search stay part of it.
std::string queryValue(std::string_view text);

}  // namespace nurlo::AssistantText
