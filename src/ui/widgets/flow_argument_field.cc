#include "ui/widgets/flow_argument_field.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <utility>

#include "ui/screens/flow_step_card_model.h"
#include "ui/screens/flows_screen_model.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

FlowArgumentField::FlowArgumentField(FlowsScreenModel& model, const DeckTheme& theme, std::function<void()> onChange,
                                     QWidget* parent)
    : QWidget(parent), model_(model), onChange_(std::move(onChange)) {
  setObjectName("argumentField");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // Room for the focus ring between the field and its caption and warning,
  // so the ring never draws over their words.
  column->setSpacing(FocusRing::kOffset + FocusRing::kWidth + 1);
  label_ = new TintLabel("", FontSpec{TextStyle::caption, FontWeight::medium}, theme.textSecondary);
  label_->setObjectName("argumentLabel");
  column->addWidget(label_);
  edit_ = new QLineEdit;
  edit_->setObjectName("argumentEdit");
  edit_->setFont(toQFont(FontSpec{TextStyle::body}));
  connect(edit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.field(step_, argument_).draft = text.toStdString(); });
  // Return and leaving the field alike store what it shows. After leaving,
  // the redraw waits for the event loop: the field may be leaving because a
  // redraw is hiding it.
  connect(edit_, &QLineEdit::returnPressed, this, [this] { returned_ = true; });
  connect(edit_, &QLineEdit::editingFinished, this, [this] {
    if (!edit_->hasFocus()) edit_->setCursorPosition(0);
    model_.commitField(step_, argument_.key);
    if (std::exchange(returned_, false)) onChange_();
    else QMetaObject::invokeMethod(this, onChange_, Qt::QueuedConnection);
  });
  edit_->installEventFilter(this);
  column->addWidget(edit_);
  warning_ = new TintLabel("", FontSpec{TextStyle::caption}, theme.warn);
  warning_->setObjectName("argumentWarning");
  warning_->setWordWrap(true);
  column->addWidget(warning_);
}

void FlowArgumentField::present(int64_t step, const kit::WorkflowArgumentSnapshot& argument) {
  step_ = step;
  argument_ = argument;
  setProperty("argumentKey", qstr(argument.key));
  const QString label = qstr(flowArgumentLabel(argument.key));
  label_->setText(label);
  edit_->setAccessibleName(label);
  const FlowsScreenModel::FieldState& state = model_.field(step, argument);
  edit_->setPlaceholderText(qstr(model_.fieldPlaceholder(step, argument)));
  // Only a changed draft is written back, so typing keeps its cursor. A
  // value longer than the field, a long path, reads from its start, not
  // from where setText leaves the cursor, its end.
  if (edit_->text() != qstr(state.draft)) {
    edit_->setText(qstr(state.draft));
    if (!edit_->hasFocus()) edit_->setCursorPosition(0);
  }
  const auto warning = model_.fieldWarning(step, argument);
  warning_->setVisible(warning.has_value());
  warning_->setText(qstr(warning.value_or("")));
}

// The field shows a long value from its start while it waits, its cursor
// there; focus given to it from the program, not by a click or Tab (which
// place the cursor or select everything themselves), puts the cursor at the
// end, so what is typed next adds to the value.
bool FlowArgumentField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::FocusIn &&
      static_cast<QFocusEvent*>(event)->reason() == Qt::OtherFocusReason) {
    edit_->setCursorPosition(static_cast<int>(edit_->text().size()));
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace nurlo::ui
