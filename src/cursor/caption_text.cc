/*
 * Reduces a text to a short one-line fragment and quotes it after a phrase, leaving the phrase
 * bare when no fragment remains.
 */
#include "cursor/caption_text.h"

#include <algorithm>

#include "support/unicode_text.h"

namespace nurlo {

std::optional<std::string> statusFragment(const std::optional<std::string>& text, size_t limit) {
  if (!text) return std::nullopt;
  std::string fragment = UnicodeText::trimmed(*text);
  if (fragment.empty()) return std::nullopt;
  std::replace(fragment.begin(), fragment.end(), '\n', ' ');
  if (UnicodeText::characterCount(fragment) > limit) {
    // The ellipsis takes one place: at limit 26, 30 characters become 25 plus "…". The max stops
    // limit 0 from wrapping around.
    fragment = UnicodeText::prefix(fragment, std::max<size_t>(limit, 1) - 1) + "…";
  }
  return fragment;
}

std::string statusPhrase(std::string_view phrase, const std::optional<std::string>& source) {
  auto fragment = statusFragment(source, 26);
  if (!fragment) return std::string(phrase);
  return std::string(phrase) + " “" + *fragment + "”";
}

}  // namespace nurlo
