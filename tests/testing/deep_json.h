// JSON texts nested as deeply as a test asks, as readers of outside text are
// fed to show they refuse them unread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nurlo::testing {

// `inner` inside `depth` arrays: "[[[1]]]" for a depth of 3.
inline std::string deepJson(std::size_t depth, std::string_view inner = "1") {
  std::string text(depth, '[');
  text += inner;
  text.append(depth, ']');
  return text;
}

}  // namespace nurlo::testing
