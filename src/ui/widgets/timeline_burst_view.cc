#include "ui/widgets/timeline_burst_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/widgets/qt_design.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/timeline_row.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

// The most the header's client name takes, so the count and Create flow
// stay in view.
constexpr int kWidestClient = 360;

constexpr const char* kFlowMade = "Flow created. Find it on the Flows tab.";

// The note that a flow was made: a screen reader is told it as a
// notification when it shows, as a person sees it appear.
class FlowMadeNote : public TintLabel {
 public:
  // The words come once the note is itself: a screen reader asked about a
  // label while it is still being built would keep it as a plain label.
  explicit FlowMadeNote(const DeckTheme& theme) : TintLabel("", FontSpec{TextStyle::caption}, theme.textSecondary) {
    static const bool installed = [] {
      QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
        if (auto* note = dynamic_cast<FlowMadeNote*>(object)) return new QAccessibleWidget(note, QAccessible::Notification);
        return nullptr;
      });
      return true;
    }();
    (void)installed;
    setObjectName("flowMade");
    setAccessibleName(kFlowMade);
    setText(kFlowMade);
  }
};

}  // namespace

TimelineBurstView::TimelineBurstView(const DeckTheme& theme, std::function<bool(const TimelineBurst&)> onCreateFlow,
                                     QWidget* parent)
    : QWidget(parent), theme_(theme), onCreateFlow_(std::move(onCreateFlow)) {
  setObjectName("burst");
  // As wide as the panel, so every burst's rows wrap at one width.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  time_ = new TintLabel("", FontSpec{TextStyle::caption, FontWeight::semibold}, theme.textSecondary);
  time_->setObjectName("time");
  header->addWidget(time_);
  client_ = new ElidedLabel("", FontSpec{TextStyle::caption}, theme.textTertiary, kWidestClient);
  client_->setObjectName("client");
  header->addWidget(client_);
  count_ = new TintLabel("", FontSpec{TextStyle::caption2, FontWeight::semibold}, theme.textTertiary);
  count_->setObjectName("count");
  header->addWidget(count_);
  header->addSpacing(8);
  header->addStretch(1);
  createFlow_ = new QPushButton("Create flow");
  createFlow_->setObjectName("createFlow");
  createFlow_->setAccessibleName("Create flow");
  createFlow_->setFont(toQFont(FontSpec{TextStyle::caption}));  // the small control size
  createFlow_->setDefault(true);                                  // the prominent form
  createFlow_->setAutoDefault(false);
  connect(createFlow_, &QPushButton::clicked, this, [this] {
    if (!onCreateFlow_(burst_)) return;
    made_ = true;
    createFlow_->hide();
    madeNote_->show();
  });
  header->addWidget(createFlow_);
  madeNote_ = new FlowMadeNote(theme);
  madeNote_->hide();
  header->addWidget(madeNote_);
  column->addLayout(header);

  auto* rows = new QVBoxLayout;
  rows->setSpacing(0);
  column->addLayout(rows);
  rows_ = std::make_unique<KeyedChildren<std::string, TimelineRow>>(rows);
}

TimelineBurstView::~TimelineBurstView() = default;

void TimelineBurstView::present(const TimelineBurst& burst, bool offersFlow) {
  burst_ = burst;
  setProperty("burstId", qstr(burst.id));
  time_->setText(qstr(TimelineBurst::timeLabel(burst.start)));
  client_->setText(qstr(burst.client));
  count_->setVisible(burst.entries.size() >= 2);
  count_->setText(QString::number(burst.entries.size()));
  createFlow_->setVisible(offersFlow && !made_);
  madeNote_->setVisible(made_);

  std::vector<std::string> ids;
  for (const auto& entry : burst.entries) ids.push_back(entry.id.text());
  const size_t count = burst.entries.size();
  rows_->reconcile(
      ids, [this](const std::string&) { return new TimelineRow(theme_, this); },
      [&](TimelineRow& row, int index) {
        row.present(burst.entries[static_cast<size_t>(index)], static_cast<size_t>(index) + 1 == count);
      });
}

}  // namespace nurlo::ui
