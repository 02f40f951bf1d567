#include "ui/widgets/deck_activity_screen.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <map>

#include "ui/widgets/deck_panel.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/timeline_burst_view.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

DeckActivityScreen::DeckActivityScreen(kit::AgentService& service, const DeckTheme& theme, QWidget* parent)
    : QWidget(parent), service_(service), theme_(theme), model_(std::make_unique<ActivityScreenModel>(service)) {
  setObjectName("activityScreen");

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  filter_ = new QLineEdit;
  filter_->setObjectName("filter");
  filter_->setPlaceholderText("Filter");
  filter_->setAccessibleName("Filter");
  filter_->setMaximumWidth(320);
  connect(filter_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_->query = text.toStdString();
    refresh();
  });
  column->addWidget(filter_);

  timeline_ = new QWidget;
  timeline_->setObjectName("timeline");
  auto* bursts = new QVBoxLayout(timeline_);
  bursts->setContentsMargins(0, 0, 0, 0);
  bursts->setSpacing(22);
  bursts_ = std::make_unique<KeyedChildren<std::string, TimelineBurstView>>(bursts);
  column->addWidget(timeline_);

  empty_ = new TintLabel("", FontSpec{TextStyle::callout}, theme.textTertiary);
  empty_->setObjectName("emptyText");
  empty_->setContentsMargins(0, 20, 0, 20);
  column->addWidget(empty_);

  // The panel takes the screen's width, so it keeps one width whatever the
  // filter leaves, and each row's text wraps in that width.
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* panel = new DeckPanel(theme, "Activity", content);
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel, 0, Qt::AlignTop);
  outer->addStretch(1);

  subscription_ = service_.subscribe([this] { refresh(); });
  refresh();
}

DeckActivityScreen::~DeckActivityScreen() { service_.unsubscribe(subscription_); }

bool DeckActivityScreen::createFlow(const TimelineBurst& burst) {
  QWidget* focus = QApplication::focusWidget();
  const bool made = model_->createFlow(burst);
  // The pressed "Create flow" goes with the offer: the focus stays on this
  // screen, in its filter, rather than passing to the window's next control.
  if (made && focus != nullptr && focus->objectName() == "createFlow" && isAncestorOf(focus)) {
    filter_->setFocus(Qt::OtherFocusReason);
  }
  return made;
}

void DeckActivityScreen::refresh() {
  const std::vector<TimelineBurst> bursts = model_->bursts();
  // A capture interrupted by other calls gives several bursts with its id:
  // each keeps a view of its own.
  std::vector<std::string> ids;
  std::map<std::string, int> seen;
  for (const auto& burst : bursts) {
    const int repeat = seen[burst.id]++;
    ids.push_back(repeat == 0 ? burst.id : burst.id + "#" + std::to_string(repeat));
  }
  bursts_->reconcile(
      ids,
      [this](const std::string&) {
        return new TimelineBurstView(theme_, [this](const TimelineBurst& burst) { return createFlow(burst); },
                                     timeline_);
      },
      [&](TimelineBurstView& view, int index) {
        const auto& burst = bursts[static_cast<size_t>(index)];
        view.present(burst, model_->offersFlow(burst));
      });
  timeline_->setVisible(!bursts.empty());
  empty_->setVisible(bursts.empty());
  empty_->setText(qstr(model_->emptyText()));
}

}  // namespace nurlo::ui
