// How strictly a searched title must match an element's label.
#pragma once

#include <optional>
#include <string_view>

namespace nurlo {

enum class TitleMatch { exact, contains, fuzzy };

// From "exact", "contains" or "fuzzy" exactly; none for any other text.
inline std::optional<TitleMatch> titleMatchFrom(std::string_view text) {
  if (text == "exact") return TitleMatch::exact;
  if (text == "contains") return TitleMatch::contains;
  if (text == "fuzzy") return TitleMatch::fuzzy;
  return std::nullopt;
}

}  // namespace nurlo
