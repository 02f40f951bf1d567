/*
 * Draws a row of the flow list and describes the list to screen readers. A row consists of two
 * buttons side by side whose checked states are set by present() alone; a click merely passes the
 * row's last drawn flow to a callback. For accessibility, a factory replaces Qt's default widget
 * tree with a shorter one: the list holds the select buttons, and each of these holds its row's
 * merge toggle. The parent and child answers of those classes must mirror each other. Both
 * FlowList and FlowRow install the factory when constructed.
 */
#include "ui/widgets/flow_row.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/screens/flows_screen_model.h"
#include "ui/widgets/accessible_name.h"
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

  // The labels' layout decides the size. FlowRow adds that layout after construction, and until
  // then the hints are an invalid QSize, which Qt reads as no preference.
  QSize sizeHint() const override { return layout() != nullptr ? layout()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return layout() != nullptr ? layout()->minimumSize() : QSize(); }
  // The name may wrap to a second line in a narrow row, so the height has to follow the width.
  bool hasHeightForWidth() const override { return layout() != nullptr && layout()->hasHeightForWidth(); }
  int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

 protected:
  // Unchecked, the button paints nothing and the background shows through. Checked, the chip's own
  // opacity is scaled by 0.9, so 0.5 becomes 0.45. The labels are child widgets and are painted
  // over it afterwards.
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

// The circle that chooses the flow for combining; whether it is chosen
// comes from the screen, not from clicks.
class MergeToggle : public QPushButton {
 public:
  MergeToggle() {
    setObjectName("mergeToggle");
    // Checkable so that isChecked() can carry the chosen state, which MergeToggleAccessible reads.
    setCheckable(true);
  }

 protected:
  void nextCheckState() override {}
};

// Qt caches the interface it returns and owns it, so callers must not delete it.
QAccessibleInterface* accessibleOf(QWidget* widget) {
  return widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

// The unchecked cast holds because both buttons are direct children of their FlowRow. Putting a
// container between them would break it.
FlowRow* rowOf(QWidget* part) { return static_cast<FlowRow*>(part->parentWidget()); }

// The list of flows, whose children are the rows' items rather than the
// rows' plain containers.
class FlowListAccessible : public QAccessibleWidget {
 public:
  explicit FlowListAccessible(FlowList* list) : QAccessibleWidget(list, QAccessible::List) {}

  // The rows are gathered anew on each call, so an index is good only until the layout or a row's
  // visibility changes.
  int childCount() const override { return static_cast<int>(list()->rows().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto rows = list()->rows();
    if (index < 0 || index >= static_cast<int>(rows.size())) return nullptr;
    return accessibleOf(rows[static_cast<size_t>(index)]->selectButton());
  }
  // Compares the widgets behind the interfaces, not the interface pointers. A null or foreign
  // child gives -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto rows = list()->rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (child != nullptr && child->object() == rows[i]->selectButton()) return static_cast<int>(i);
    }
    return -1;
  }
  // Both the point and rect() are in screen coordinates, so no mapping is needed.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i) {
      QAccessibleInterface* item = child(i);
      if (item != nullptr && item->rect().contains(x, y)) return item;
    }
    return nullptr;
  }

 private:
  FlowList* list() const { return static_cast<FlowList*>(widget()); }
};

// A row's select button as an item of the list: selectable, selected while
// its flow is shown, and Press selects it. It holds the row's merge control.
class FlowItemAccessible : public QAccessibleWidget {
 public:
  explicit FlowItemAccessible(QAbstractButton* select) : QAccessibleWidget(select, QAccessible::ListItem) {}

  // Skips the FlowRow and answers with the widget that holds it, matching
  // FlowListAccessible::child(), which skips the row on the way down.
  QAccessibleInterface* parent() const override { return accessibleOf(rowOf(widget())->parentWidget()); }
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? accessibleOf(rowOf(widget())->mergeToggle()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == rowOf(widget())->mergeToggle() ? 0 : -1;
  }
  // The toggle stands beside the select button, not inside it, so the point is tested against the
  // toggle's own rectangle.
  QAccessibleInterface* childAt(int x, int y) const override {
    QAccessibleInterface* toggle = child(0);
    return toggle != nullptr && toggle->rect().contains(x, y) ? toggle : nullptr;
  }
  // Qt's checked flag on this button means that the flow is shown, so it is reported as selected,
  // and the check box flags are cleared to keep the item from being read as one.
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = false;
    state.checked = false;
    state.selectable = true;
    state.selected = button()->isChecked();
    return state;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  // animateClick() releases the button a moment later, so the selection has not changed yet when
  // this returns.
  void doAction(const QString& name) override {
    if (name == pressAction()) button()->animateClick();
    else QAccessibleWidget::doAction(name);
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// The merge control as the check box it looks like: its state is checked
// while the flow is chosen, and its name stays the same either way.
class MergeToggleAccessible : public QAccessibleWidget {
 public:
  explicit MergeToggleAccessible(QAbstractButton* toggle) : QAccessibleWidget(toggle, QAccessible::CheckBox) {}

  QAccessibleInterface* parent() const override { return accessibleOf(rowOf(widget())->selectButton()); }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button()->isChecked();
    return state;
  }
  QStringList actionNames() const override { return QStringList{toggleAction()} + QAccessibleWidget::actionNames(); }
  // Press is taken as another word for Toggle. The reported state changes only once the screen
  // calls present() with the new choice.
  void doAction(const QString& name) override {
    if (name == toggleAction() || name == pressAction()) button()->animateClick();
    else QAccessibleWidget::doAction(name);
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Qt offers this factory the objects it needs an interface for. The classes declare no Q_OBJECT,
// so the class name passed in would be that of a Qt base class; hence the casts. Returning null
// leaves other objects to Qt's remaining factories.
QAccessibleInterface* flowAccessible(const QString&, QObject* object) {
  if (auto* list = dynamic_cast<FlowList*>(object)) return new FlowListAccessible(list);
  if (auto* select = dynamic_cast<SelectButton*>(object)) return new FlowItemAccessible(select);
  if (auto* toggle = dynamic_cast<MergeToggle*>(object)) return new MergeToggleAccessible(toggle);
  return nullptr;
}

void readAsList() {
  // The static initialiser runs once per process, so building many rows installs the factory a
  // single time.
  static const bool installed = [] {
    QAccessible::installFactory(&flowAccessible);
    return true;
  }();
  (void)installed;
}

// Tells a screen reader a state the widget's own signals do not.
void stateChanged(QObject* object, void (*mark)(QAccessible::State&)) {
  // The event carries which state bits changed, not their new values; the reader then asks state()
  // for those.
  QAccessible::State changed;
  mark(changed);
  QAccessibleStateChangeEvent event(object, changed);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

FlowList::FlowList(QWidget* parent) : QWidget(parent) {
  readAsList();
  setObjectName("flowList");
}

// Returns an empty list while no layout is set, and skips spacers, other widgets and hidden rows.
// isHidden() tells only whether the row itself was hidden, so rows still count while the whole
// list is off screen.
std::vector<FlowRow*> FlowList::rows() const {
  std::vector<FlowRow*> rows;
  if (layout() == nullptr) return rows;
  for (int i = 0; i < layout()->count(); ++i) {
    auto* row = dynamic_cast<FlowRow*>(layout()->itemAt(i)->widget());
    if (row != nullptr && !row->isHidden()) rows.push_back(row);
  }
  return rows;
}

// Both callbacks must hold a function, as they are called without a test. Until the first
// present() there is no flow_, and clicks do nothing.
FlowRow::FlowRow(const DeckTheme& theme, std::function<void(const kit::WorkflowSnapshot&)> onToggle,
                 std::function<void(const kit::WorkflowSnapshot&)> onSelect, QWidget* parent)
    : QWidget(parent), theme_(theme), onToggle_(std::move(onToggle)), onSelect_(std::move(onSelect)) {
  readAsList();
  setObjectName("flowRow");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);

  auto* toggle = new MergeToggle;
  toggle->setFlat(true);
  toggle_ = toggle;
  toggle_->setFont(symbolFont(pointSize(TextStyle::body)));
  toggle_->setFixedSize(Metric::hitSide(18), Metric::hitSide(18));
  connect(toggle_, &QAbstractButton::clicked, this, [this] {
    if (flow_) onToggle_(*flow_);
  });
  row->addWidget(toggle_, 0, Qt::AlignVCenter);

  // The concrete type is local to this source file, so the header knows both buttons only as
  // QAbstractButton.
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
  row->addWidget(select_, 1);
}

// The two flags are independent: chosen drives the circle, selected the chip, and a row may have
// both or neither.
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
  const std::string name = FlowsScreenModel::shownName(flow.name());
  setAccessibleNameIfChanged(*toggle_, qstr("Choose to combine: " + name));
  toggle_->setChecked(chosen);

  // Announced only on a real change: a new row first drawn unselected compares false with false
  // and stays silent.
  if (select_->isChecked() != selected) {
    select_->setChecked(selected);
    // Set to true for deselection as well, since it marks the bit as changed.
    stateChanged(select_, [](QAccessible::State& state) { state.selected = true; });
  }
  setAccessibleNameIfChanged(*select_, qstr(name));
  const std::string steps = FlowsScreenModel::stepCountText(flow.stepCount());
  select_->setAccessibleDescription(qstr(steps));
  name_->setText(qstr(name));
  steps_->setText(qstr(steps));
}

}  // namespace nurlo::ui
