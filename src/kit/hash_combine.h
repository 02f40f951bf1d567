// Folds one more value into a hash, for the kit's hashable records.
#pragma once

#include <cstddef>
#include <functional>

namespace nurlo::kit {

template <typename T>
void hashCombine(size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace nurlo::kit
