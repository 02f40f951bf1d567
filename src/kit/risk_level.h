// The dashboard's three-level risk, shown on activity rows, confirmation
// cards and tool rows. The gateway's six-level scale maps onto it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace nurlo::kit {

enum class RiskLevel { low, medium, high };

std::string_view toString(RiskLevel risk);
std::optional<RiskLevel> riskLevelFrom(std::string_view text);
// The raw text in capitals: LOW, MEDIUM, HIGH.
std::string_view label(RiskLevel risk);
const std::vector<RiskLevel>& riskLevels();

}  // namespace nurlo::kit
