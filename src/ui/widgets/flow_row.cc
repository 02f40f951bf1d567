#include "ui/widgets/flow_row.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/screens/flows_screen_model.h"
#include "ui/widgets/deck_surface.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/design/metric.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

// The row's select button: its labels are children, so a press anywhere on
// it selects; while selected it sits on the theme's chip.
class SelectButton : public QAbstractButton {
 public:
  explicit SelectButton(Rgb chip) : chip_(chip) {
    setObjectName("selectFlow");
    setCheckable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }

  QSize sizeHint() const override { return layout() != nullptr ? layout()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return layout() != nullptr ? layout()->minimumSize() : QSize(); }
  bool hasHeightForWidth() const override { return layout() != nullptr && layout()->hasHeightForWidth(); }
  int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!isChecked()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(chip_.withOpacity(chip_.opacity * 0.9)));
    painter.drawPath(surfacePath(QRectF(rect()), SurfaceShape::roundedRect, 10));
  }
  // The row's state comes from the screen, not from clicks.
  void nextCheckState() override {}

 private:
  Rgb chip_;
};

}  // namespace

FlowRow::FlowRow(const DeckTheme& theme, std::function<void(const kit::WorkflowSnapshot&)> onToggle,
                 std::function<void(const kit::WorkflowSnapshot&)> onSelect, QWidget* parent)
    : QWidget(parent), theme_(theme), onToggle_(std::move(onToggle)), onSelect_(std::move(onSelect)) {
  setObjectName("flowRow");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);

  toggle_ = new QPushButton;
  toggle_->setObjectName("mergeToggle");
  toggle_->setFlat(true);
  toggle_->setFont(symbolFont(pointSize(TextStyle::body)));
  toggle_->setFixedSize(Metric::hitSide(18), Metric::hitSide(18));
  connect(toggle_, &QPushButton::clicked, this, [this] {
    if (flow_) onToggle_(*flow_);
  });
  row->addWidget(toggle_, 0, Qt::AlignVCenter);

  auto* select = new SelectButton(theme.chip);
  select_ = select;
  auto* label = new QHBoxLayout(select);
  label->setContentsMargins(10, 10, 10, 10);
  label->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = new LineClampLabel("", toQFont(FontSpec{TextStyle::callout, FontWeight::medium}), toQColor(theme.textPrimary),
                             2);
  name_->setObjectName("flowName");
  texts->addWidget(name_);
  steps_ = new TintLabel("", FontSpec{TextStyle::caption}, theme.textSecondary);
  steps_->setObjectName("stepCount");
  texts->addWidget(steps_);
  label->addLayout(texts, 1);
  connect(select_, &QAbstractButton::clicked, this, [this] {
    if (flow_) onSelect_(*flow_);
  });
  // A screen reader's Toggle action flips the state directly and emits no
  // click: undo the flip, the state is the screen's, and select as a click.
  connect(select_, &QAbstractButton::toggled, this, [this](bool on) {
    {
      const QSignalBlocker quiet(select_);
      select_->setChecked(!on);
    }
    if (flow_) onSelect_(*flow_);
  });
  row->addWidget(select_, 1);
}

void FlowRow::present(const kit::WorkflowSnapshot& flow, bool chosen, bool selected) {
  flow_ = flow;
  setProperty("flowId", qstr(flow.id()));
  const char* symbol = chosen ? "checkmark.circle.fill" : "circle";
  toggle_->setText(symbolText(symbol));
  toggle_->setProperty("symbolName", symbol);
  // A style sheet decides its own text colour over the palette's, so the
  // theme's colour goes into the sheet. The symbol is the toggle's only
  // label: its colour's readable shade.
  const QColor ink = TintLabel::inkFor(chosen ? theme_.accent : theme_.textTertiary, theme_.isDark);
  toggle_->setStyleSheet(QString("QPushButton { border: none; padding: 0; background: transparent; "
                                 "color: rgba(%1, %2, %3, %4); }")
                             .arg(ink.red())
                             .arg(ink.green())
                             .arg(ink.blue())
                             .arg(ink.alpha()));
  toggle_->setAccessibleName(qstr((chosen ? "Chosen to combine: " : "Choose to combine: ") + flow.name()));

  {
    const QSignalBlocker quiet(select_);  // only the reader's Toggle selects
    select_->setChecked(selected);
  }
  select_->setAccessibleName(qstr(flow.name()));
  name_->setText(qstr(flow.name()));
  steps_->setText(qstr(FlowsScreenModel::stepCountText(flow.stepCount())));
}

}  // namespace nurlo::ui
