// One pointer movement the way a hand makes it: a curved ballistic stroke
// that eases in and out with a slight tremor, and for long moves a landing
// beside the target followed by a short straight settle onto it. Built once
// with a few random draws, then pure arithmetic from a time to a point.
// Posts nothing and draws nothing: pointer input samples it to post events,
// the agent cursor to place its drawing.
#pragma once

#include <vector>

#include "input/random_source.h"
#include "platform/geometry.h"

namespace nurlo {

struct HumanPath {
  Point start;
  Point end;
  Point c1;            // inner control points of the stroke's cubic curve
  Point c2;
  Point ballisticEnd;  // where the stroke lands: `end`, or beside it for long moves
  double duration = 0;        // of the stroke, seconds
  double settleDuration = 0;  // of the corrective settle, seconds; 0 for short moves
  double tremorSeed = 0;
  double tremorAmplitude = 0;

  // Moves longer than this many points overshoot and settle.
  static constexpr double kSettleThreshold = 140;

  // A speed of 0 or below counts as 0.1. Draws from `random`.
  HumanPath(Point from, Point to, double speed = 1, RandomSource& random = RandomSource::system());

  double totalDuration() const { return duration + settleDuration; }

  // Negative times give `start`; times at or past the total give `end` exactly.
  // Allocates nothing.
  Point pointAt(double t) const;

  // The points at 0, interval, 2·interval, ... below the total time, then
  // `end`. The interval must be positive.
  std::vector<Point> sampled(double interval) const;

  bool operator==(const HumanPath&) const = default;
};

}  // namespace nurlo
