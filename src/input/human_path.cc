/*
 * Turns two points and a few random draws into a timed pointer movement. The constructor fixes the
 * whole shape: durations, control points, landing point and tremor. After that a position depends
 * only on the time asked for, first along a cubic curve and then, for long moves, along a straight
 * line to the target. Sampling calls the same function at even steps.
 */
#include "input/human_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nurlo {
namespace {

Point plus(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point times(Point a, double k) { return {a.x * k, a.y * k}; }

// Zero speed and zero acceleration at both ends.
double smootherstep(double x) { return x * x * x * (x * (6 * x - 15) + 10); }

}  // namespace

HumanPath::HumanPath(Point from, Point to, double speed, RandomSource& random) : start(from), end(to) {
  const Point delta = minus(to, from);
  // The floor keeps the division by `d` below defined when both points are the same.
  const double d = std::max(std::hypot(delta.x, delta.y), 0.001);
  // Time grows with the logarithm of the distance: at speed 1, 28 points take 0.19 seconds and 420
  // points 0.535, which then settle for 0.1605. Very short moves are held at 0.14 seconds.
  duration = std::clamp((0.075 + 0.115 * std::log2(d / 28 + 1)) / std::max(speed, 0.1), 0.14, 1.05);
  settleDuration = d > kSettleThreshold ? std::min(0.3 * duration, 0.17) : 0;
  const Point unit = times(delta, 1 / d);
  const Point perpendicular{-unit.y, unit.x};

  // The order of the draws is part of the path's definition.
  const bool otherSide = random.coin();
  const double bowFraction = random.uniform(0.04, 0.09);
  const double firstFraction = random.uniform(0.20, 0.34);
  const double secondFraction = random.uniform(0.62, 0.80);
  double along = 0;
  double across = 0;
  // Short moves skip these two draws, so they take five values from the source and long ones
  // seven.
  if (settleDuration > 0) {
    along = random.uniform(-5, 11);
    across = random.uniform(-3.5, 3.5);
  }
  tremorSeed = random.uniform(0, 100);

  double bow = std::min(bowFraction * d, 90.0);
  if (otherSide) bow = -bow;
  const Point bowVector = times(perpendicular, bow);
  c1 = plus(plus(from, times(delta, firstFraction)), times(bowVector, 0.9));
  c2 = plus(plus(from, times(delta, secondFraction)), times(bowVector, 0.5));
  ballisticEnd = settleDuration > 0 ? plus(plus(to, times(unit, along)), times(perpendicular, across)) : to;
  tremorAmplitude = std::min(d / 900 + 0.45, 1.7);
}

Point HumanPath::pointAt(double t) const {
  if (t >= totalDuration()) return end;
  if (t < duration || settleDuration == 0) {
    const double u = std::clamp(t / duration, 0.0, 1.0);
    const double e = smootherstep(u);
    const double r = 1 - e;
    // The weights of a cubic Bézier curve; they add up to 1, and at `e` = 0 only `start` counts.
    const double a = r * r * r, b = 3 * r * r * e, c = 3 * r * e * e, f = e * e * e;
    const Point curve{a * start.x + b * c1.x + c * c2.x + f * ballisticEnd.x,
                      a * start.y + b * c1.y + c * c2.y + f * ballisticEnd.y};
    // The tremor fades to nothing at both ends of the stroke, so it starts on `start` and meets
    // the settle without a jump.
    const double envelope = tremorAmplitude * std::sin(std::numbers::pi * u);
    if (envelope == 0) return curve;
    return {curve.x + envelope * std::sin(17 * t + tremorSeed), curve.y + envelope * std::cos(1.7 * tremorSeed + 13 * t)};
  }
  const double v = std::min((t - duration) / settleDuration, 1.0);
  return plus(ballisticEnd, times(minus(end, ballisticEnd), smootherstep(v)));
}

std::vector<Point> HumanPath::sampled(double interval) const {
  std::vector<Point> points;
  // Written as a negation so that NaN is caught too; a step of 0 would never end the loop.
  if (!(interval > 0)) return {end};
  const double total = totalDuration();
  points.reserve(static_cast<size_t>(total / interval) + 2);
  // With a total of 0.19 and an interval of 0.05 this gives 0, 0.05, 0.10 and 0.15, and the end
  // follows as a fifth point.
  for (double t = 0; t < total; t += interval) points.push_back(pointAt(t));
  points.push_back(pointAt(total));
  return points;
}

}  // namespace nurlo
