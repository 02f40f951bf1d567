// Whether two readings of a JSON text built the same value: equal values of
// equal types all the way down, members in the same order. 1 read as
// unsigned and 1 read as signed compare equal as values, but are not the
// same reading.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace nurlo::testing {

inline bool sameJsonReading(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other) {
      if (it.key() != other.key() || !sameJsonReading(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameJsonReading(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace nurlo::testing
