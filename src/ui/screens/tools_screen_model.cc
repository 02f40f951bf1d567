/*
 * Turns the service's tool list into rows for display and picks their colours from a theme. The
 * rows are built anew on each call through service_, a reference, so the service must outlive the
 * model.
 */
#include "ui/screens/tools_screen_model.h"

#include <utility>

namespace nurlo::ui {

std::vector<ToolsScreenModel::GroupRow> ToolsScreenModel::groups() const {
  // Fetched once, so that the groups are all judged against the same list.
  const auto tools = service_.tools();
  std::vector<GroupRow> rows;
  for (const auto& group : DeckToolGroup::all()) rows.push_back({group, group.isEnabled(tools)});
  return rows;
}

std::vector<ToolsScreenModel::CatalogRow> ToolsScreenModel::catalog() const {
  std::vector<CatalogRow> rows;
  for (const auto& tool : service_.tools()) {
    rows.push_back({tool.name, tool.summary, tool.risk, std::string(kit::label(tool.risk))});
  }
  return rows;
}

Rgb ToolsScreenModel::groupTint(bool enabled, const DeckTheme& theme) {
  return enabled ? theme.accent : theme.textTertiary;
}

Rgb ToolsScreenModel::tagColor(kit::RiskLevel risk, const DeckTheme& theme) {
  switch (risk) {
    case kit::RiskLevel::low: return theme.textSecondary;
    case kit::RiskLevel::medium: return theme.warn;
    case kit::RiskLevel::high: return theme.bad;
  }
  // Not reached by the three levels above; a new RiskLevel needs its own case, since arriving here
  // is undefined behaviour.
  std::unreachable();
}

}  // namespace nurlo::ui
