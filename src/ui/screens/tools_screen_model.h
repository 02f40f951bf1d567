// What the Tools tab shows: the fixed groups, each on or off for the
// service's current tools, and the catalogue in the service's order with
// each tool's risk tag. It calls nothing on the service.
#pragma once

#include <string>
#include <vector>

#include "kit/agent_service.h"
#include "ui/design/deck_theme.h"
#include "ui/screens/deck_tool_group.h"

namespace nurlo::ui {

class ToolsScreenModel {
 public:
  struct GroupRow {
    DeckToolGroup group;
    bool enabled = false;
  };
  struct CatalogRow {
    std::string name;
    std::string summary;
    kit::RiskLevel risk = kit::RiskLevel::low;
    std::string tag;  // "LOW", "MEDIUM", "HIGH"
  };

  explicit ToolsScreenModel(const kit::AgentService& service) : service_(service) {}

  std::vector<GroupRow> groups() const;
  // Neither filtered nor sorted: tools that are off are listed too.
  std::vector<CatalogRow> catalog() const;

  // The symbol's tint: accent when on, tertiary text when off.
  static Rgb groupTint(bool enabled, const DeckTheme& theme);
  static Rgb tagColor(kit::RiskLevel risk, const DeckTheme& theme);

 private:
  const kit::AgentService& service_;
};

}  // namespace nurlo::ui
