/*
 * Derives the badge's text, spoken label and tint from one risk level, so they agree.
 */
#include "ui/components/risk_badge_model.h"

#include "ui/design/model_tints.h"

namespace nurlo::ui {

RiskBadgeModel::RiskBadgeModel(kit::RiskLevel level)
    : text(kit::label(level)), accessibleLabel("Risk: " + std::string(kit::toString(level))), tint(ui::tint(level)) {}

}  // namespace nurlo::ui
