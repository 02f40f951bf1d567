// What a risk badge says and in which colour.
#pragma once

#include <string>

#include "kit/risk_level.h"
#include "ui/design/system_color.h"

namespace nurlo::ui {

struct RiskBadgeModel {
  explicit RiskBadgeModel(kit::RiskLevel level);

  std::string text;             // "HIGH"
  std::string accessibleLabel;  // "Risk: high"
  Tint tint;
  double backgroundOpacity = 0.13;
};

}  // namespace nurlo::ui
