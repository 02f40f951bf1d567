// Whether a fallback may borrow the real pointer and keyboard focus.
#pragma once

#include <optional>
#include <string_view>

namespace nurlo {

enum class BackgroundMode { prefer, strict };

inline std::string_view toString(BackgroundMode mode) { return mode == BackgroundMode::prefer ? "prefer" : "strict"; }

inline std::optional<BackgroundMode> backgroundModeFrom(std::string_view text) {
  if (text == "prefer") return BackgroundMode::prefer;
  if (text == "strict") return BackgroundMode::strict;
  return std::nullopt;
}

}  // namespace nurlo
