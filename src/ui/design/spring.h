// A critically-underdamped spring from 0 to 1, used where the selection
// pill of the tab bar glides from one tab to another.
#pragma once

namespace nurlo::ui {

struct Spring {
  double response = 0.38;  // seconds of one undamped oscillation
  double dampingFraction = 0.86;

  // x(t) = 1 − e^(−ζωt)(cos ω_d t + (ζω/ω_d) sin ω_d t), ω = 2π/response.
  double value(double elapsed) const;
  // From here on the motion stays within a thousandth of the target.
  double settleTime() const;
};

}  // namespace nurlo::ui
