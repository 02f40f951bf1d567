// Whether a fallback may borrow the real pointer and keyboard focus.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace nurlo {

enum class BackgroundMode { prefer, strict };

inline std::string_view toString(BackgroundMode mode) { return mode == BackgroundMode::prefer ? "prefer" : "strict"; }

inline std::optional<BackgroundMode> backgroundModeFrom(std::string_view text) {
  if (text == "prefer") return BackgroundMode::prefer;
  if (text == "strict") return BackgroundMode::strict;
  return std::nullopt;
}

// The words a user may write for the mode, in the configuration file or
// QORVEL_BACKGROUND: blanks and tabs trimmed (a line break is not), any
// letter case; none for anything else.
inline std::optional<BackgroundMode> parseBackgroundMode(std::string_view text) {
  constexpr std::string_view space = " \t";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(space) - first + 1);
  std::string word;
  for (char c : text) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view strict : {"strict", "only", "never-focus", "1", "true", "on", "yes"}) {
    if (word == strict) return BackgroundMode::strict;
  }
  for (std::string_view prefer : {"prefer", "auto", "0", "false", "off", "no"}) {
    if (word == prefer) return BackgroundMode::prefer;
  }
  return std::nullopt;
}

}  // namespace nurlo
