/*
 * Maps the three risk levels to their raw texts and labels through one table, and lists them from
 * low to high.
 */
#include "kit/risk_level.h"

namespace nurlo::kit {
namespace {

struct Row {
  RiskLevel risk;
  std::string_view raw;
  std::string_view label;
};

// Indexed by enum value, so the row order must follow the enum.
constexpr Row kRows[] = {
    {RiskLevel::low, "low", "LOW"},
    {RiskLevel::medium, "medium", "MEDIUM"},
    {RiskLevel::high, "high", "HIGH"},
};

}  // namespace

std::string_view toString(RiskLevel risk) { return kRows[static_cast<size_t>(risk)].raw; }

// Matches the raw text only: "low" is found, "LOW" gives none.
std::optional<RiskLevel> riskLevelFrom(std::string_view text) {
  for (const Row& row : kRows)
    if (row.raw == text) return row.risk;
  return std::nullopt;
}

std::string_view label(RiskLevel risk) { return kRows[static_cast<size_t>(risk)].label; }

const std::vector<RiskLevel>& riskLevels() {
  static const std::vector<RiskLevel> all = {RiskLevel::low, RiskLevel::medium, RiskLevel::high};
  return all;
}

}  // namespace nurlo::kit
