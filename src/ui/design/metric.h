// Layout constants of the dashboard, in points (one point is one
// device-independent pixel).
#pragma once

namespace nurlo::ui::Metric {

inline constexpr double hairline = 0.5;
// The spacing scale.
inline constexpr double xs = 4;
inline constexpr double s = 6;
inline constexpr double m = 10;
inline constexpr double l = 12;
inline constexpr double xl = 16;
inline constexpr double xxl = 20;
inline constexpr double section = 28;
inline constexpr double page = 32;

inline constexpr double cardRadius = 14;
inline constexpr double controlRadius = 10;
inline constexpr double badgeRadius = 6;
inline constexpr double popoverWidth = 320;
inline constexpr double sheetWidth = 520;
inline constexpr double sidebarWidth = 220;
inline constexpr double toolbarHeight = 56;
inline constexpr double windowWidth = 1180;
inline constexpr double windowHeight = 800;
// The smallest side of a hit target.
inline constexpr double minTarget = 28;
// The side a control takes whose drawing is `drawn` across: never less than
// the smallest target, the drawing centred in it.
constexpr int hitSide(double drawn) { return static_cast<int>(drawn < minTarget ? minTarget : drawn); }

}  // namespace nurlo::ui::Metric
