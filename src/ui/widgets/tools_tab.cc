/*
 * Shows tool groups and the tool catalogue in two panels side by side, and rebuilds their wells
 * when the service's tools change. A notice from the service runs refresh(), which compares the
 * tools with the copy last shown and, on a difference, empties both columns and makes a new well
 * for each row of the model. Wells are not updated in place, so a change in how a row looks
 * belongs in groupWell() or toolWell().
 */
#include "ui/widgets/tools_tab.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/widgets/deck_panel.h"
#include "ui/widgets/deck_well.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

// A panel that spans its share of the row, its wells full width.
DeckPanel* widePanel(const DeckTheme& theme, const char* title, const char* name, QVBoxLayout*& wells) {
  auto* content = new QWidget;
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Handed back through the reference, because refresh() adds wells to this layout and not to the
  // panel. The layout sits on `content`, which becomes the parent of each well added.
  wells = new QVBoxLayout(content);
  wells->setContentsMargins(0, 0, 0, 0);
  wells->setSpacing(8);
  auto* panel = new DeckPanel(theme, title, content);
  panel->setObjectName(name);
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // An item with an alignment keeps to its size hint; with none, the content fills the panel's
  // width.
  panel->layout()->setAlignment(content, Qt::Alignment());
  return panel;
}

// Fits a column that holds its widgets directly: widgets inside a nested layout would be left
// behind.
void clear(QVBoxLayout& layout) {
  while (auto* item = layout.takeAt(0)) {
    if (auto* widget = item->widget()) {
      // Out of the tree at once, so nothing finds the old rows before the
      // event loop deletes them.
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    // takeAt() gives up the item, so it is freed here; deleting it does not delete the widget it
    // held.
    delete item;
  }
}

QWidget* groupWell(const DeckTheme& theme, const ToolsScreenModel::GroupRow& row) {
  auto* content = new QWidget;
  auto* line = new QHBoxLayout(content);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  auto* symbol =
      new SymbolLabel(row.group.symbol, TextStyle::title3, ToolsScreenModel::groupTint(row.enabled, theme));
  symbol->setObjectName("groupSymbol");
  symbol->setFixedWidth(22);
  symbol->setProperty("groupEnabled", row.enabled);
  line->addWidget(symbol, 0, Qt::AlignVCenter);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  auto* title = new TintLabel(row.group.title, FontSpec{TextStyle::callout, FontWeight::medium}, theme.textPrimary);
  title->setObjectName("groupTitle");
  words->addWidget(title);
  auto* detail = new TintLabel(row.group.detail, FontSpec{TextStyle::caption}, theme.textSecondary);
  detail->setObjectName("groupDetail");
  words->addWidget(detail);
  line->addLayout(words);
  line->addStretch(1);
  auto* well = new DeckWell(theme, content);
  well->setObjectName("groupWell");
  // On screen only the symbol's tint tells on from off, so the spoken name says it in words: a
  // group titled "Files" reads "Files, on".
  well->setAccessibleName(qstr(row.group.title + (row.enabled ? ", on" : ", off")));
  return well;
}

QWidget* toolWell(const DeckTheme& theme, const ToolsScreenModel::CatalogRow& row) {
  auto* content = new QWidget;
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* line = new QHBoxLayout(content);
  line->setContentsMargins(0, 0, 0, 0);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  auto* name = new TintLabel(row.name, FontSpec{TextStyle::callout, FontWeight::medium}, theme.textPrimary);
  name->setObjectName("toolName");
  words->addWidget(name);
  auto* summary = new LineClampLabel(qstr(row.summary), toQFont(FontSpec{TextStyle::caption}),
                                     toQColor(theme.textSecondary), 2);
  summary->setObjectName("toolSummary");
  words->addWidget(summary);
  // The words take all the width the tag leaves, which keeps the tags in line at the right edge.
  line->addLayout(words, 1);
  auto* tag = new TintLabel(row.tag, FontSpec{TextStyle::caption2, FontWeight::bold},
                            ToolsScreenModel::tagColor(row.risk, theme));
  tag->setObjectName("riskTag");
  line->addWidget(tag, 0, Qt::AlignVCenter);
  auto* well = new DeckWell(theme, content);
  well->setObjectName("toolWell");
  // As in widePanel(), no alignment, so the content spans the well and the tag reaches its far
  // side.
  well->layout()->setAlignment(content, Qt::Alignment());
  return well;
}

}  // namespace

ToolsTab::ToolsTab(kit::AgentService& service, const DeckTheme& theme, QWidget* parent)
    : QWidget(parent), service_(service), theme_(theme), model_(service) {
  setObjectName("toolsTab");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  // The panels share the width 2 to 3 where their contents allow it: 1014 across, less the spacing
  // of 14, gives 400 and 600. This call also sets groups_, and the next one catalog_.
  row->addWidget(widePanel(theme, "Groups", "groupsPanel", groups_), 2, Qt::AlignTop);
  row->addWidget(widePanel(theme, "Catalog", "catalogPanel", catalog_), 3, Qt::AlignTop);
  // Both columns exist by now, as refresh() follows their pointers. Subscribing before the first
  // refresh leaves no gap between them in which a change could be missed.
  subscription_ = service_.subscribe([this] { refresh(); });
  refresh();
}

// The callback holds a bare `this`, so it is withdrawn before the tab goes. The service is held by
// reference and has to outlive the tab.
ToolsTab::~ToolsTab() { service_.unsubscribe(subscription_); }

void ToolsTab::refresh() {
  auto tools = service_.tools();
  // Equal tools leave the wells standing. Before the first build shown_ is empty, so even an empty
  // list of tools gets past this check once.
  if (shown_ && *shown_ == tools) return;
  shown_ = std::move(tools);
  clear(*groups_);
  for (const auto& group : model_.groups()) groups_->addWidget(groupWell(theme_, group));
  clear(*catalog_);
  for (const auto& tool : model_.catalog()) catalog_->addWidget(toolWell(theme_, tool));
}

}  // namespace nurlo::ui
