/*
 * Counts open brackets in one pass, skipping over strings and their escapes.
 */
#include "support/json_nesting.h"

namespace nurlo::JsonNesting {

std::size_t depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          // With a limit of 2 this returns 3, which is enough for within() to say no.
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        // A stray closer at depth 0 must not wrap the unsigned count.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace nurlo::JsonNesting
