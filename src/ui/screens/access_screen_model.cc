/*
 * Turns the service's folder rules and tools into rows that are ready to draw, and holds the fixed
 * nodes of the diagram. Both row lists keep the service's order and are built anew for the caller,
 * who owns them. The diagram's lists are built once, on first use, and handed out by reference.
 */
#include "ui/screens/access_screen_model.h"

#include "ui/design/brand.h"

namespace nurlo::ui {

const std::vector<AccessScreenModel::DiagramNode>& AccessScreenModel::diagramSources() {
  static const std::vector<DiagramNode> nodes{{"Your Mac", "desktopcomputer", false},
                                              {std::string(Brand::shortName), "checkmark.shield.fill", true}};
  return nodes;
}

const std::vector<AccessScreenModel::DiagramNode>& AccessScreenModel::diagramTargets() {
  static const std::vector<DiagramNode> nodes{
      {"Apps", "square.grid.2x2", false}, {"Files", "folder", false}, {"System", "lock", false}};
  return nodes;
}

std::vector<AccessScreenModel::FolderRow> AccessScreenModel::folderRows() const {
  std::vector<FolderRow> rows;
  for (const auto& rule : service_.folders()) {
    FolderRow row;
    row.id = rule.id();
    row.path = rule.displayPath(home_);
    if (rule.kind == kit::FolderRule::Kind::protected_) {
      row.symbol = "lock.shield.fill";
      row.symbolTint = SystemColor::orange;
      // The rule's own reason comes first. The general sentence is used only when the rule has
      // none.
      row.caption = rule.reason.value_or("Never accessible. Protected by " + std::string(Brand::shortName) + ".");
      row.isProtected = true;
    } else {
      row.symbol = "folder";
      row.symbolTint = SystemColor::secondary;
      row.caption = "Allowed while AI is working";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<AccessScreenModel::CapabilityRow> AccessScreenModel::capabilityRows() const {
  std::vector<CapabilityRow> rows;
  for (const auto& tool : service_.tools()) {
    // A tool needs just one of these to be listed, and one that meets several still gets a single
    // row.
    const bool listed = tool.risk == kit::RiskLevel::high || tool.name == "Screenshot" || tool.name == "Shell" ||
                        tool.name == "Click";
    if (!listed) continue;
    // A listed tool that is switched off keeps its row, in orange.
    if (tool.isEnabled)
      rows.push_back({tool.name, "Available", SystemColor::secondary});
    else
      rows.push_back({tool.name, "Off", SystemColor::orange});
  }
  return rows;
}

}  // namespace nurlo::ui
