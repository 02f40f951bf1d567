/*
 * Turns a byte count into short text by trying decimal units from the smallest up and stopping at
 * the first whose rounded value stays below 1,000.
 */
#include "support/byte_count_text.h"

#include <cmath>

#include <fmt/format.h>

namespace nurlo::ByteCountText {

namespace {

struct Unit {
  const char* name;
  double multiple;
  int decimals;
};

constexpr Unit kUnits[] = {
    {"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}, {"EB", 1e18, 2},
};

std::string withoutTrailingZeros(std::string text) {
  // Without a decimal point the zeros are significant: "100" would otherwise shrink to "1".
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string file(int64_t bytes) {
  if (bytes <= 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  constexpr size_t kCount = std::size(kUnits);
  for (size_t index = 0; index < kCount; ++index) {
    const Unit& unit = kUnits[index];
    double scale = std::pow(10.0, unit.decimals);
    // Rounded before the unit is chosen: 3,449,000 bytes fails KB at 3,449, then gives 34.49, 34
    // and 3.4 for MB.
    double shown = std::round(static_cast<double>(bytes) / unit.multiple * scale) / scale;
    // 999,999 bytes rounds to 1,000 KB, which reads better as 1 MB.
    if (shown >= 1000 && index + 1 < kCount) continue;
    return withoutTrailingZeros(fmt::format("{:.{}f}", shown, unit.decimals)) + " " + unit.name;
  }
  return "Zero KB";
}

}  // namespace nurlo::ByteCountText
