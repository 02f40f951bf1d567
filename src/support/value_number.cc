/*
 * Turns a JSON number into a double by its stored type, without parsing text.
 */
#include "support/value_number.h"

#include <nlohmann/json.hpp>

namespace nurlo {

std::optional<double> numberValue(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      // Beyond 2^53 a double can't hold every integer, so large values may be rounded.
      return static_cast<double>(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return static_cast<double>(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    default:
      return std::nullopt;
  }
}

}  // namespace nurlo
