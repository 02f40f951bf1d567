/*
 * Turns an argument key into a caption: a fixed table is tried first, and a key without an entry
 * is split into capitalised words.
 */
#include "kit/flow_argument_label.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/unicode_text.h"
#include "support/utf16_text.h"

namespace nurlo::kit {

std::string flowArgumentLabel(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kLabels = {{
      {"url", "Website"},
      {"name", "App"},
      {"title", "Looking for"},
      {"text", "Text"},
      {"query", "Search"},
      {"path", "File"},
      {"content", "Content"},
      {"command", "Command"},
      {"keys", "Keys"},
      {"timeout", "Wait (seconds)"},
  }};
  for (const auto& [name, label] : kLabels)
    if (name == key) return std::string(label);
  // The table matches exactly, so "URL" misses it and is split into "U R L".
  return flowTitleCaseKey(key);
}

std::string flowTitleCaseKey(std::string_view key) {
  std::vector<std::string> words;
  std::string current;
  int32_t offset = 0;
  const auto length = static_cast<int32_t>(key.size());
  while (offset < length) {
    const int32_t start = offset;
    UChar32 c;
    // U8_NEXT moves offset past the character and sets c negative for ill-formed bytes, which are
    // kept in the word as they are.
    U8_NEXT(key.data(), offset, length, c);
    const std::string_view character = key.substr(static_cast<size_t>(start), static_cast<size_t>(offset - start));
    if (c == '_' || c == '-') {
      // Skipping empty words means leading, trailing or doubled separators add no extra spaces.
      if (!current.empty()) words.push_back(std::exchange(current, {}));
      continue;
    }
    // The capital starts the next word: "maxResults" gives "max" and "Results". The c >= 0 test
    // keeps the ill-formed marker out of the cast.
    if (c >= 0 && Utf16Text::isUppercase(static_cast<char32_t>(c)) && !current.empty()) words.push_back(std::exchange(current, {}));
    current += character;
  }
  if (!current.empty()) words.push_back(std::move(current));
  std::string joined;
  for (const auto& word : words) {
    int32_t first = 0;
    UChar32 c;
    // Measures the first character in bytes, so a multi-byte letter is capitalised whole.
    U8_NEXT(word.data(), first, static_cast<int32_t>(word.size()), c);
    if (!joined.empty()) joined += ' ';
    joined += UnicodeText::uppercased(word.substr(0, static_cast<size_t>(first)));
    joined += word.substr(static_cast<size_t>(first));
  }
  return joined;
}

}  // namespace nurlo::kit
