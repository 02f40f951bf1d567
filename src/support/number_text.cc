/*
 * Formats a double by completing fmt's shortest round-trip text, and a count by inserting commas
 * into its digits.
 */
#include "support/number_text.h"

#include <fmt/format.h>

namespace nurlo::NumberText {

std::string decimal(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // "n": inf and nan stay as written
  return text;
}

std::string grouped(std::size_t number) {
  std::string digits = std::to_string(number);
  // Going right to left keeps the remaining positions valid: 1234567 gets commas at 4, then 1. The
  // index is signed so that short numbers end below zero.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

}  // namespace nurlo::NumberText
