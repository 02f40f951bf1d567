#include "ui/widgets/deck_flows_screen.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "ui/widgets/deck_panel.h"
#include "ui/widgets/flow_detail_pane.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

DeckFlowsScreen::DeckFlowsScreen(kit::AgentService& service, const DeckTheme& theme, QWidget* parent,
                                 std::shared_ptr<FlowsScreenModel> model)
    : QWidget(parent),
      service_(service),
      theme_(theme),
      model_(model ? std::move(model) : std::make_shared<FlowsScreenModel>(service)) {
  setObjectName("flowsScreen");
  auto changed = [this] { refresh(); };

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  filter_ = new QLineEdit;
  filter_->setObjectName("filter");
  filter_->setPlaceholderText("Filter");
  filter_->setAccessibleName("Filter");
  filter_->setText(qstr(model_->query));
  connect(filter_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_->query = text.toStdString();
    refresh();
  });
  column->addWidget(filter_);
  combineCaption_ =
      new TintLabel("Combine the selected flows into one.", FontSpec{TextStyle::caption}, theme.textTertiary);
  combineCaption_->setObjectName("combineCaption");
  column->addWidget(combineCaption_);
  list_ = new FlowList;
  auto* rows = new QVBoxLayout(list_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  rows_ = std::make_unique<KeyedChildren<std::string, FlowRow>>(rows);
  column->addWidget(list_);
  empty_ = new TintLabel("", FontSpec{TextStyle::callout}, theme.textTertiary);
  empty_->setObjectName("emptyText");
  empty_->setWordWrap(true);
  empty_->setContentsMargins(0, 20, 0, 20);
  column->addWidget(empty_);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  // The panel's header button exists from the start and shows only while
  // two or more flows are chosen.
  auto* panel = new DeckPanel(theme, "Flows", content, "Combine", [this] {
    model_->merge();
    refresh();
  });
  panel->setMaximumWidth(360);
  panel->setMinimumWidth(260);
  combine_ = panel->findChild<QPushButton*>("panelAction");
  combine_->setAccessibleName("Combine");

  detail_ = new FlowDetailPane(*model_, theme, changed, [this] { focusPastSelected(); });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  row->addWidget(panel, 0, Qt::AlignLeading | Qt::AlignTop);
  row->addWidget(detail_, 1, Qt::AlignTop);

  subscription_ = service_.subscribe(changed);
  refresh();
}

DeckFlowsScreen::~DeckFlowsScreen() { service_.unsubscribe(subscription_); }

// The flow about to go hands the focus on before its pane hides "Delete
// flow" (which would send it to the window's first control): to the next
// flow in the list, the one before when it was the last, or the list's
// filter when none is left.
void DeckFlowsScreen::focusPastSelected() {
  if (!model_->selectedId) return;
  const auto listed = model_->listed();
  const auto at = std::ranges::find_if(listed, [&](const auto& flow) { return flow.id() == *model_->selectedId; });
  if (at == listed.end()) return;
  FlowRow* row = nullptr;
  if (std::next(at) != listed.end()) row = rows_->find(std::next(at)->id());
  else if (at != listed.begin()) row = rows_->find(std::prev(at)->id());
  QWidget* next = row != nullptr ? row->selectButton() : static_cast<QWidget*>(filter_);
  next->setFocus(Qt::OtherFocusReason);
}

void DeckFlowsScreen::refresh() {
  model_->reconcile();
  combine_->setVisible(model_->showsCombine());
  combineCaption_->setVisible(model_->showsCombineCaption());

  const auto listed = model_->listed();
  std::vector<std::string> ids;
  for (const auto& flow : listed) ids.push_back(flow.id());
  rows_->reconcile(
      ids,
      [this](const std::string&) {
        return new FlowRow(
            theme_,
            [this](const kit::WorkflowSnapshot& flow) {
              model_->toggleMerge(flow.id());
              refresh();
            },
            [this](const kit::WorkflowSnapshot& flow) {
              model_->selectRow(flow);
              refresh();
              // The list and the detail share the page: the detail, at its
              // top, would stay out of view when the flow lies far down.
              detail_->takeFocus();
            },
            list_);
      },
      [&](FlowRow& row, int index) {
        const auto& flow = listed[static_cast<size_t>(index)];
        row.present(flow, model_->isChosen(flow.id()), model_->selectedId == flow.id());
      });
  list_->setVisible(!listed.empty());
  empty_->setVisible(listed.empty());
  empty_->setText(qstr(model_->emptyText()));
  detail_->present();
}

}  // namespace nurlo::ui
