/*
 * Multiplies the seconds since 2001 by the status's speed to get one phase, and derives every
 * moving quantity from it: both scales, each strand's turn, wave and drift, and its bead. make
 * asks animates first, and a still frame takes phase 0 through the same formulas. Nothing is kept
 * between calls, so frames can be made in any order.
 */
#include "ui/components/agent_orb_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/design/color.h"

namespace nurlo::ui {

namespace {

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr double kReferenceDate = 978307200;

// Turns (along, across) by theta about the centre: at theta 0 along is x and across is y; at a
// quarter turn along becomes y.
AgentOrbFrame::Point strandPoint(double cx, double cy, double theta, double along, double across) {
  return {cx + along * std::cos(theta) - across * std::sin(theta), cy + along * std::sin(theta) + across * std::cos(theta)};
}

}  // namespace

bool AgentOrbFrame::animates(kit::AgentStatus status, bool reduceMotion) {
  return !reduceMotion && !AgentOrbStyle::forStatus(status).still;
}

double AgentOrbFrame::secondsSinceReferenceDate(std::chrono::system_clock::time_point date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count() - kReferenceDate;
}

AgentOrbFrame AgentOrbFrame::make(kit::AgentStatus status, bool reduceMotion, double secondsSinceReferenceDate,
                                  double side) {
  AgentOrbFrame frame;
  frame.style = AgentOrbStyle::forStatus(status);
  // At 0 the sines of t alone vanish, so a still orb has pulseScale 1 and haloScale 1.1.
  const double t = animates(status, reduceMotion) ? secondsSinceReferenceDate * frame.style.speed : 0;
  frame.phase = t;
  frame.pulseScale = 1 + frame.style.pulseDepth * std::sin(1.35 * t);
  frame.haloScale = 1.1 + 0.03 * std::sin(0.8 * t);
  frame.haloStops = {Color::agentCyan.withOpacity(frame.style.haloCyanOpacity), Color::agentViolet.withOpacity(0.18),
                     Color::agentMagenta.withOpacity(0.07), Rgb{0, 0, 0, 0}};
  frame.coreStops = {Rgb{1, 1, 1, frame.style.coreWhiteOpacity}, Color::agentCyan.withOpacity(0.1), Rgb{0, 0, 0, 0}};
  frame.showsStopSymbol = status == kit::AgentStatus::emergencyStopped;
  frame.accessibleName = std::string(kit::label(status));

  const double cx = side / 2;
  const double cy = side / 2;
  const double radius = 0.42 * side;
  const int n = frame.style.strands;
  // A strand runs both ways from the middle, so a half turn covers every direction: 4 strands
  // start 45 degrees apart.
  const double step = std::numbers::pi / n;
  for (int i = 0; i < n; ++i) {
    const double m = i;
    const double theta = m * step + 0.12 * t;
    const double wavePhase = (0.25 * m + 1.6) * t;
    const double drift = 8 * std::sin(1.1 * m + 0.35 * t);
    const double amplitude = (0.05 * m + 0.16) * radius;
    // A single strand would divide 0 by 0; it takes the first colour instead.
    const double f = n > 1 ? m / (n - 1) : 0;
    auto at = [&](double s) {
      const double along = (s - 0.5) * 2 * radius + drift;
      const double across = amplitude * std::sin(2.2 * std::numbers::pi * s - wavePhase);
      return strandPoint(cx, cy, theta, along, across);
    };

    Strand strand;
    strand.color = Rgb{0.95 - 0.45 * f, 0.38 + 0.45 * f, 0.22 + 0.72 * f, 1};
    strand.lineOpacity = frame.style.strandOpacity;
    strand.points.reserve(kStrandSegments + 1);
    for (int k = 0; k <= kStrandSegments; ++k) strand.points.push_back(at(static_cast<double>(k) / kStrandSegments));
    const double beadAt = 0.2 * m + 0.12 * wavePhase;
    // Keeps the fraction only: m = 2 and t = 10 give 2.92, so 0.92. The abs keeps it in range
    // before 2001, where the phase is negative.
    strand.beadFraction = std::abs(beadAt - std::trunc(beadAt));
    strand.bead = at(strand.beadFraction);
    frame.strands.push_back(std::move(strand));
  }
  return frame;
}

}  // namespace nurlo::ui
