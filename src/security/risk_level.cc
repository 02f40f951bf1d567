/*
 * Converts risk levels to their names and back through one table, read by position one way and
 * searched by text the other.
 */
#include "security/risk_level.h"

#include <array>
#include <utility>

namespace nurlo {
namespace {

using enum RiskLevel;

// Rows must stay in the enum's order, because toString uses the level's value as the index:
// destructive is 4 and finds row 4.
constexpr std::array<std::pair<RiskLevel, std::string_view>, 6> kNames{{
    {readOnly, "readOnly"},
    {reversible, "reversible"},
    {dataChanging, "dataChanging"},
    {externalImpact, "externalImpact"},
    {destructive, "destructive"},
    {sensitive, "sensitive"},
}};

}  // namespace

std::string_view toString(RiskLevel risk) { return kNames[static_cast<size_t>(risk)].second; }

std::optional<RiskLevel> riskLevelFrom(std::string_view text) {
  for (const auto& [risk, name] : kNames) {
    if (name == text) return risk;
  }
  return std::nullopt;
}

}  // namespace nurlo
