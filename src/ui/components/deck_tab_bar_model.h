// How a tab button looks when selected or not, and where the selection pill
// is while it glides from one tab to another on the spring.
#pragma once

#include <optional>

#include "ui/components/deck_tab.h"
#include "ui/design/spring.h"

namespace nurlo::ui {

struct TabButtonLook {
  bool primaryText;  // textPrimary, else textSecondary
  double opacity;    // 1.0 selected, 0.78 otherwise
  bool showsPill;
};

TabButtonLook tabButtonLook(bool selected);

// A frame along the bar: its leading edge and its width.
struct PillFrame {
  double x = 0;
  double width = 0;
  bool operator==(const PillFrame&) const = default;
};

class PillMotion {
 public:
  // Starts a glide from wherever the pill is at `now` to `to`.
  void glide(PillFrame to, double now);
  // Puts the pill at `to` at once (a selection made by the bar's owner).
  void jump(PillFrame to);

  PillFrame frame(double now) const;
  bool moving(double now) const;

 private:
  Spring spring_;
  PillFrame from_;
  PillFrame to_;
  std::optional<double> start_;
};

}  // namespace nurlo::ui
