#include "support/number_text.h"

#include <fmt/format.h>

namespace nurlo::NumberText {

std::string decimal(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // "n": inf and nan stay as written
  return text;
}

}  // namespace nurlo::NumberText
