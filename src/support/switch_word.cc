/*
 * Sorts a value into on, off or neither by lowercasing it and comparing the whole word with two
 * lists that share no word.
 */
#include "support/switch_word.h"

#include <string>

#include "support/ascii_text.h"

namespace nurlo::SwitchWord {

bool meansOn(std::string_view value) {
  const std::string word = AsciiText::lowercased(value);
  return word == "1" || word == "true" || word == "on" || word == "yes";
}

bool meansOff(std::string_view value) {
  const std::string word = AsciiText::lowercased(value);
  return word == "0" || word == "false" || word == "off" || word == "no";
}

// An empty value is not unclear, though it means neither on nor off.
bool isUnclear(std::string_view value) { return !value.empty() && !meansOn(value) && !meansOff(value); }

}  // namespace nurlo::SwitchWord
