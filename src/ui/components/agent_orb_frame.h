// One frame of the agent orb as numbers: the phase, the scales of the halo
// and the strands, the gradient stops, every strand's polyline and bead,
// and whether the stop symbol shows. A pure function of the status, the
// Reduce Motion setting and the date, so two orbs of one status pulse in
// step and a painter only has to draw what it is given.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "kit/agent_status.h"
#include "ui/components/agent_orb_style.h"
#include "ui/design/rgb.h"

namespace nurlo::ui {

struct AgentOrbFrame {
  struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
  };

  struct Strand {
    Rgb color;              // opaque
    double lineOpacity = 0;  // of the thin stroke; the wide glow is fixed
    std::vector<Point> points;
    double beadFraction = 0;  // of the way along the strand, 0 to 1
    Point bead;
  };

  static constexpr double kSide = 148;           // the orb's square
  static constexpr double kFrameInterval = 0.042;  // seconds, about 24 a second
  static constexpr double kCoreSide = 68;
  static constexpr double kHaloInnerRadius = 4;
  static constexpr double kHaloOuterRadius = 78;
  static constexpr double kHaloBlur = 22;
  static constexpr double kCoreRadius = 32;
  static constexpr double kCoreBlur = 8;
  static constexpr double kGlowWidth = 7;
  static constexpr double kGlowOpacity = 0.18;
  static constexpr double kLineWidth = 1.2;
  static constexpr double kBeadDiameter = 3.4;
  static constexpr double kBeadOpacity = 0.9;
  static constexpr int kStrandSegments = 36;
  static constexpr const char* kStopSymbol = "stop.fill";

  AgentOrbStyle style;
  double phase = 0;
  double pulseScale = 1;  // of the strands
  double haloScale = 1.1;
  std::array<Rgb, 4> haloStops;  // evenly spaced, centre outwards
  std::array<Rgb, 3> coreStops;
  std::vector<Strand> strands;
  bool showsStopSymbol = false;
  std::string accessibleName;

  // Strands are laid out in a square of side `side`.
  static AgentOrbFrame make(kit::AgentStatus status, bool reduceMotion, double secondsSinceReferenceDate,
                            double side = kSide);

  // Whether frames follow each other at all: never while still or while the
  // user asked for less motion.
  static bool animates(kit::AgentStatus status, bool reduceMotion);

  // Seconds since 1 January 2001 00:00:00 UTC, the orb's time scale.
  static double secondsSinceReferenceDate(std::chrono::system_clock::time_point date);
};

}  // namespace nurlo::ui
