// The ordered risk scale of one tool call, lowest first; comparisons follow
// the order of the cases.
#pragma once

#include <optional>
#include <string_view>

namespace nurlo {

enum class RiskLevel { readOnly, reversible, dataChanging, externalImpact, destructive, sensitive };

// The case name, as written to the audit log and the confirmation mailbox.
std::string_view toString(RiskLevel risk);
// Exact case name; any other text gives none.
std::optional<RiskLevel> riskLevelFrom(std::string_view text);

}  // namespace nurlo
