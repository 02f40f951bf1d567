/*
 * Builds the quoted literal in a single pass over the input, so a backslash added by one escape is
 * not itself escaped again.
 */
#include "system/apple_script_literal.h"

namespace nurlo {

std::string appleScriptLiteral(std::string_view text) {
  std::string literal = "\"";
  literal.reserve(text.size() + 2);
  for (size_t index = 0; index < text.size(); ++index) {
    char c = text[index];
    switch (c) {
      case '\\': literal += "\\\\"; break;
      case '"': literal += "\\\""; break;
      case '\n': literal += "\\n"; break;
      case '\r':
        // Looks ahead for the LF and skips it; a CR at the very end counts as a lone one.
        if (index + 1 < text.size() && text[index + 1] == '\n') {
          literal += "\\n";
          ++index;
        } else {
          literal += "\\r";
        }
        break;
      case '\t': literal += "\\t"; break;
      default: literal += c;
    }
  }
  literal += '"';
  return literal;
}

}  // namespace nurlo
