/*
 * Runs a held press as a small state machine: a press starts the fill and hands out a generation,
 * a release turns an unfinished fill back, and the check ends the hold. The fill itself is not
 * stored but computed from the current motion and the time passed in.
 */
#include "ui/components/hold_press.h"

#include <algorithm>
#include <cmath>

namespace nurlo::ui {

bool HoldPress::capsuleContains(double width, double height, double x, double y) {
  if (x < 0 || y < 0 || x > width || y > height) return false;
  // At 100 by 28 the radius is 14, so the point (2, 2) is measured from (14, 14), about 17 away,
  // and misses.
  const double radius = std::min(width, height) / 2;
  // Inside the straight middle part, or within the radius of an end's centre.
  const double cx = std::clamp(x, radius, width - radius);
  const double cy = std::clamp(y, radius, height - radius);
  return std::hypot(x - cx, y - cy) <= radius;
}

std::optional<uint64_t> HoldPress::press(double now, bool insideCapsule) {
  if (!insideCapsule || pointerDown_) return std::nullopt;
  pointerDown_ = true;
  ++generation_;
  holding_ = true;
  // The old motion is read before the assignment replaces it, so a press during the ease back
  // continues from the fill then shown.
  motion_ = {now, progress(now), 1, holdDuration, Curve::linear};
  return generation_;
}

void HoldPress::release(double now) {
  if (!pointerDown_) return;
  pointerDown_ = false;
  if (!holding_) return;  // the action ran: the fill is empty already
  holding_ = false;
  // Let go after 0.3 of 0.6 seconds, the fill runs from 0.5 back to 0.
  motion_ = {now, progress(now), 0, easeBackDuration, Curve::easeOut};
}

bool HoldPress::check(uint64_t generation, double now) {
  if (generation != generation_ || !holding_) return false;
  holding_ = false;
  motion_ = {now, 0, 0, 0, Curve::linear};
  return true;
}

double HoldPress::progress(double now) const {
  if (motion_.duration <= 0 || now >= motion_.start + motion_.duration) return motion_.to;
  const double t = std::max(0.0, (now - motion_.start) / motion_.duration);
  const double eased = motion_.curve == Curve::linear ? t : 1 - (1 - t) * (1 - t);
  return motion_.from + (motion_.to - motion_.from) * eased;
}

bool HoldPress::animating(double now) const {
  return motion_.duration > 0 && now < motion_.start + motion_.duration;
}

}  // namespace nurlo::ui
