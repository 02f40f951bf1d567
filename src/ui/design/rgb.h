// A colour of the dashboard as sRGB components between 0 and 1, kept free of
// any toolkit so the rules that choose colours are tested without one.
#pragma once

#include <cstdint>

namespace nurlo::ui {

struct Rgb {
  double red = 0;
  double green = 0;
  double blue = 0;
  double opacity = 1;

  // 0xRRGGBB; the top byte is ignored.
  static constexpr Rgb fromHex(uint32_t value) {
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
  }
  constexpr Rgb withOpacity(double newOpacity) const { return {red, green, blue, newOpacity}; }

  bool operator==(const Rgb&) const = default;
};

}  // namespace nurlo::ui
