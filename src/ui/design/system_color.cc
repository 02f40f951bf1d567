/*
 * Turns a colour role, or a tint that may hold one, into a concrete RGB value for the light or
 * dark appearance.
 */
#include "ui/design/system_color.h"

#include <utility>

namespace nurlo::ui {

Rgb systemColor(SystemColor role, bool isDark) {
  auto pick = [isDark](Rgb light, Rgb dark) { return isDark ? dark : light; };
  switch (role) {
    case SystemColor::primary: return pick(Rgb::fromHex(0x1D1D1F), Rgb::fromHex(0xF5F5F7));
    case SystemColor::secondary: return pick(Rgb::fromHex(0x6E6E73), Rgb::fromHex(0x98989D));
    case SystemColor::tertiary: return pick(Rgb::fromHex(0xA1A1A6), Rgb::fromHex(0x6C6C70));
    case SystemColor::orange: return pick(Rgb::fromHex(0xFF9500), Rgb::fromHex(0xFF9F0A));
    case SystemColor::red: return pick(Rgb::fromHex(0xFF3B30), Rgb::fromHex(0xFF453A));
    case SystemColor::green: return pick(Rgb::fromHex(0x28CD41), Rgb::fromHex(0x32D74B));
    case SystemColor::accent: return pick(Rgb::fromHex(0x007AFF), Rgb::fromHex(0x0A84FF));
    case SystemColor::separator: return pick(Rgb::fromHex(0xD1D1D6), Rgb::fromHex(0x3A3A3C));
    case SystemColor::controlBackground: return pick(Rgb::fromHex(0xFFFFFF), Rgb::fromHex(0x1E1E1E));
  }
  // The switch returns for each enumerator, so control gets here only with a value forced into the
  // enum, which is undefined behaviour. A new role needs its own case.
  std::unreachable();
}

Rgb resolve(const Tint& tint, bool isDark) {
  // Only a role depends on the appearance; a fixed colour comes back the same in light and dark.
  if (const auto* role = std::get_if<SystemColor>(&tint)) return systemColor(*role, isDark);
  return std::get<Rgb>(tint);
}

}  // namespace nurlo::ui
