// Texts made of one shape repeated to a length, as cost tests feed readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nurlo::testing {

// `piece` repeated until the text holds at least `bytes` bytes.
inline std::string repeatedTo(std::string_view piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

}  // namespace nurlo::testing
