// The rules of a button that acts only after a held press: when a press
// counts, how the fill moves, and which delayed check may act. Time is
// passed in, in seconds, so the rules run on any clock.
//
// Each press has its own generation: a check acts only for the press that
// scheduled it and at most once per press, so neither a short second press
// nor a long hold can act on another press's behalf or twice.
#pragma once

#include <cstdint>
#include <optional>

namespace nurlo::ui {

class HoldPress {
 public:
  static constexpr double holdDuration = 0.6;
  static constexpr double easeBackDuration = 0.12;

  // Only the capsule inscribed in the button's rectangle takes presses.
  static bool capsuleContains(double width, double height, double x, double y);

  // Pointer down at `now`. Returns the generation whose check is to run
  // `holdDuration` later, or none when the press starts nothing.
  std::optional<uint64_t> press(double now, bool insideCapsule);
  // Pointer up: an unfinished hold runs its fill back.
  void release(double now);
  // The delayed check of `generation`; true when the action is to run now.
  bool check(uint64_t generation, double now);

  bool holding() const { return holding_; }
  bool pointerDown() const { return pointerDown_; }
  double progress(double now) const;
  // Whether the fill still moves at `now` (for repainting).
  bool animating(double now) const;

 private:
  enum class Curve { linear, easeOut };
  struct Motion {
    double start = 0;
    double from = 0;
    double to = 0;
    double duration = 0;
    Curve curve = Curve::linear;
  };

  bool holding_ = false;
  bool pointerDown_ = false;
  uint64_t generation_ = 0;
  Motion motion_;
};

}  // namespace nurlo::ui
