/*
 * Turns parsed JSON values into integers and rectangles, throwing std::invalid_argument for
 * whatever falls outside the bounds. Optional members go through wholeMember, which passes a value
 * that is present to whole with its key as the name in the message. Frames are checked on their
 * own, as doubles.
 */
#include "platform/simulated/scene_numbers.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace nurlo::SceneNumbers {

int64_t whole(const nlohmann::json& value, std::string_view name, int64_t least, int64_t most) {
  // Compared as a double before any conversion: converting one out of range
  // is undefined.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const int64_t number = value.get<int64_t>();
    if (number >= least && number <= most) return number;
  } else if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    // A negative `most` refuses before the cast could turn it into a huge unsigned limit, and
    // `least` is cast only when positive. With bounds -5 to 10, 7 passes on the first two tests
    // alone.
    if (most >= 0 && number <= static_cast<uint64_t>(most) && (least <= 0 || number >= static_cast<uint64_t>(least)))
      return static_cast<int64_t>(number);
  } else if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::trunc(number) == number && number >= static_cast<double>(least) && number <= static_cast<double>(most))
      return static_cast<int64_t>(number);
  }
  throw std::invalid_argument(std::string(name) + " must be a whole number from " + std::to_string(least) + " to " +
                              std::to_string(most));
}

int64_t wholeMember(const nlohmann::json& object, const char* key, int64_t fallback, int64_t least, int64_t most) {
  auto found = object.find(key);
  return found == object.end() ? fallback : whole(*found, key, least, most);
}

Rect frame(const nlohmann::json& value) {
  const auto refuse = [] {
    throw std::invalid_argument(
        "a frame is [x, y, width, height]: numbers within 1000000 points, the width and height not negative");
  };
  if (!value.is_array() || value.size() != 4) refuse();
  double numbers[4];
  for (size_t i = 0; i < 4; ++i) {
    if (!value[i].is_number()) refuse();
    numbers[i] = value[i].get<double>();
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(std::fabs(numbers[i]) <= kFarthest) || (i >= 2 && numbers[i] < 0)) refuse();
  }
  return {{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
}

}  // namespace nurlo::SceneNumbers
