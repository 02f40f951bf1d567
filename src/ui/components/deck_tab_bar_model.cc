/*
 * Moves the selection pill by blending two frames with a spring's value, worked out from the time
 * passed in rather than stepped, so callers must use one clock throughout.
 */
#include "ui/components/deck_tab_bar_model.h"

namespace nurlo::ui {

TabButtonLook tabButtonLook(bool selected) {
  return selected ? TabButtonLook{true, 1.0, true} : TabButtonLook{false, 0.78, false};
}

void PillMotion::glide(PillFrame to, double now) {
  // Must come first, since frame reads the old from_, to_ and start_: a pill halfway from 0 to 100
  // sets off again from 50.
  from_ = frame(now);
  to_ = to;
  start_ = now;
}

void PillMotion::jump(PillFrame to) {
  from_ = to_ = to;
  start_.reset();
}

PillFrame PillMotion::frame(double now) const {
  // Also guards *start_ below, which is empty before the first glide and after a jump.
  if (!moving(now)) return to_;
  const double x = spring_.value(now - *start_);
  return {from_.x + (to_.x - from_.x) * x, from_.width + (to_.width - from_.width) * x};
}

bool PillMotion::moving(double now) const { return start_ && now - *start_ < spring_.settleTime(); }

}  // namespace nurlo::ui
