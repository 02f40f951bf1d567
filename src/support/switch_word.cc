#include "support/switch_word.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace nurlo::SwitchWord {
namespace {

std::string lowercased(std::string_view value) {
  std::string word(value);
  std::ranges::transform(word, word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word;
}

}  // namespace

bool meansOn(std::string_view value) {
  const std::string word = lowercased(value);
  return word == "1" || word == "true" || word == "on" || word == "yes";
}

bool isUnclear(std::string_view value) {
  const std::string word = lowercased(value);
  return !word.empty() && !meansOn(word) && word != "0" && word != "false" && word != "off" && word != "no";
}

}  // namespace nurlo::SwitchWord
