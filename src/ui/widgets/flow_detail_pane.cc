/*
 * Builds the widgets of the detail pane once and afterwards only refills, shows or hides them. The
 * presenter holds the state: present() reads the selected flow from it and copies name, counts,
 * outcome and steps into the widgets. Control handlers run the other way, changing the presenter
 * first and then calling onChange_. Each step gets a card keyed by its number, and the cards share
 * the same presenter and callback. The name field is the one control with a draft, written on each
 * keystroke and stored when editing ends.
 */
#include "ui/widgets/flow_detail_pane.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "ui/components/button_look.h"
#include "ui/screens/flows_screen_model.h"
#include "ui/widgets/accessible_name.h"
#include "ui/widgets/flow_step_card.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/design/metric.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

// Builds two siblings in the outer layout, placeholder_ and detail_, of which present() shows
// exactly one. Most widgets are made without a parent, because the layout that takes them in gives
// them one. onChange_ is called without a test, so it has to hold a function. The theme is kept as
// a copy, since present() and the card factory need it long after this constructor returns.
FlowDetailPane::FlowDetailPane(FlowsScreenModel& model, const DeckTheme& theme, std::function<void()> onChange,
                               std::function<void()> beforeDelete, QWidget* parent)
    : DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 18, false, parent),
      model_(model),
      theme_(theme),
      onChange_(std::move(onChange)),
      beforeDelete_(std::move(beforeDelete)) {
  setObjectName("flowDetail");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 16);
  outer->setSpacing(0);

  placeholder_ = new TintLabel(FlowsScreenModel::kNoSelection, FontSpec{TextStyle::callout}, theme.textTertiary);
  placeholder_->setObjectName("noSelection");
  placeholder_->setContentsMargins(0, 20, 0, 20);
  outer->addWidget(placeholder_);

  detail_ = new QWidget;
  auto* column = new QVBoxLayout(detail_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  name_ = new QLineEdit;
  name_->setObjectName("flowNameField");
  name_->setFrame(false);
  name_->setPlaceholderText("Name this flow");
  name_->setToolTip("Rename this flow");
  name_->setAccessibleName("Name this flow");
  name_->setFont(toQFont(FontSpec{TextStyle::title2, FontWeight::semibold}));
  {
    QPalette p = name_->palette();
    p.setColor(QPalette::Text, toQColor(theme.textPrimary));
    p.setColor(QPalette::Base, Qt::transparent);
    name_->setPalette(p);
  }
  // textEdited fires for typing but not for setText, so when present() writes the draft into the
  // field it does not come back here. A keystroke changes the draft alone and asks for no redraw.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.draftName = text.toStdString(); });
  // Return and leaving the field alike store the name; a blank one shows
  // the stored name again. After leaving, the redraw waits for the event
  // loop, as the field may be leaving because a redraw is hiding it.
  connect(name_, &QLineEdit::returnPressed, this, [this] { nameReturned_ = true; });
  // On Return, Qt emits returnPressed before editingFinished, so the flag is already set here and
  // the callback runs at once. std::exchange also clears it, so a later leaving finds false and
  // takes the queued way. The queued call is tied to this pane and is dropped if the pane is
  // destroyed first.
  connect(name_, &QLineEdit::editingFinished, this, [this] {
    // The commit may change the draft, so the field is compared with it only afterwards.
    model_.commitName();
    if (name_->text() != qstr(model_.draftName)) name_->setText(qstr(model_.draftName));
    if (!name_->hasFocus()) name_->setCursorPosition(0);
    if (std::exchange(nameReturned_, false)) onChange_();
    else QMetaObject::invokeMethod(this, onChange_, Qt::QueuedConnection);
  });
  column->addWidget(name_);

  auto* summary = new QVBoxLayout;
  summary->setSpacing(4);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  stepCount_ = new TintLabel("", FontSpec{TextStyle::callout}, theme.textSecondary);
  stepCount_->setObjectName("detailStepCount");
  line->addWidget(stepCount_);
  separator_ = new TintLabel("·", FontSpec{TextStyle::callout}, theme.textTertiary);
  separator_->setObjectName("separator");
  line->addWidget(separator_);
  outcome_ = new TintLabel("", FontSpec{TextStyle::callout}, theme.good);
  outcome_->setObjectName("outcome");
  line->addWidget(outcome_);
  line->addStretch(1);
  summary->addLayout(line);
  resultLine_ = new LineClampLabel("", toQFont(FontSpec{TextStyle::callout}), toQColor(theme.textTertiary), 1);
  resultLine_->setObjectName("resultLine");
  summary->addWidget(resultLine_);
  column->addLayout(summary);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  run_ = new QPushButton("Run");
  run_->setObjectName("run");
  run_->setFont(toQFont(FontSpec{TextStyle::callout}));  // the small control size
  run_->setDefault(true);                                  // the prominent form
  run_->setAutoDefault(false);
  connect(run_, &QPushButton::clicked, this, [this] {
    model_.run();
    onChange_();
  });
  actions->addWidget(run_);
  actions->addStretch(1);
  delete_ = new QPushButton("Delete flow");
  delete_->setObjectName("deleteFlow");
  delete_->setAccessibleName("Delete flow");
  delete_->setFlat(true);
  delete_->setFont(toQFont(FontSpec{TextStyle::caption}));
  delete_->setStyleSheet("QPushButton { border: none; background: transparent; padding: 0 8px; }");
  delete_->setMinimumSize(Metric::hitSide(0), Metric::hitSide(0));
  {
    QPalette p = delete_->palette();
    p.setColor(QPalette::ButtonText, toQColor(buttonLook(ButtonStyle::quiet, theme).ink));
    delete_->setPalette(p);
  }
  // beforeDelete_ may be left empty by the caller and is therefore tested. It must run ahead of
  // deleteSelected(), after which the selection no longer names this flow.
  connect(delete_, &QPushButton::clicked, this, [this] {
    if (beforeDelete_) beforeDelete_();
    model_.deleteSelected();
    onChange_();
  });
  actions->addWidget(delete_);
  column->addLayout(actions);

  noSteps_ = new TintLabel(FlowsScreenModel::kNoSteps, FontSpec{TextStyle::callout}, theme.textTertiary);
  noSteps_->setObjectName("noSteps");
  column->addWidget(noSteps_);
  stepsHost_ = new QWidget;
  stepsHost_->setObjectName("steps");
  auto* steps = new QVBoxLayout(stepsHost_);
  steps->setContentsMargins(0, 0, 0, 0);
  steps->setSpacing(8);
  // Keeps one card per step in the layout of stepsHost_, which is also the parent that present()
  // gives new cards.
  cards_ = std::make_unique<KeyedChildren<int64_t, FlowStepCard>>(steps);
  column->addWidget(stepsHost_);
  outer->addWidget(detail_);
  outer->addStretch(1);
}

// Defaulted here because the header only forward-declares FlowStepCard, while destroying cards_
// may need the complete type.
FlowDetailPane::~FlowDetailPane() = default;

// isVisible() is also false while a parent is hidden, so this does nothing until present() has
// shown a flow and the pane itself is on screen.
void FlowDetailPane::takeFocus() {
  if (!name_->isVisible()) return;
  // A name longer than its field still reads from its start.
  name_->setCursorPosition(0);
  name_->setFocus(Qt::OtherFocusReason);
}

// Works on its own copy of the selection, so everything drawn in one call belongs to the same
// flow.
void FlowDetailPane::present() {
  const auto flow = model_.selected();
  placeholder_->setVisible(!flow);
  detail_->setVisible(flow.has_value());
  if (!flow) {
    cards_->reconcile({}, [](int64_t) -> FlowStepCard* { return nullptr; }, [](FlowStepCard&, int) {});
    return;
  }
  setProperty("flowId", qstr(flow->id()));
  // Only a changed draft is written back, so typing keeps its cursor. A
  // name longer than the field reads from its start, not from where setText
  // leaves the cursor, its end.
  if (name_->text() != qstr(model_.draftName)) {
    name_->setText(qstr(model_.draftName));
    if (!name_->hasFocus()) name_->setCursorPosition(0);
  }

  stepCount_->setText(qstr(FlowsScreenModel::stepCountText(flow->stepCount())));
  const auto& result = flow->lastResult();
  separator_->setVisible(result.has_value());
  outcome_->setVisible(result.has_value());
  // Without a result the label keeps its old text and tint, which do not show because it has just
  // been hidden. The switch has no default: a new outcome needs its own case, or the tint of the
  // previous draw stays.
  if (result) {
    const auto outcome = FlowsScreenModel::outcome(*result);
    outcome_->setText(FlowsScreenModel::outcomeText(outcome));
    switch (outcome) {
      case FlowsScreenModel::RunOutcome::worked: outcome_->setTint(theme_.good); break;
      case FlowsScreenModel::RunOutcome::stopped: outcome_->setTint(theme_.warn); break;
      case FlowsScreenModel::RunOutcome::failed: outcome_->setTint(theme_.bad); break;
    }
  }
  const auto resultText = FlowsScreenModel::resultLine(*flow);
  resultLine_->setVisible(resultText.has_value());
  resultLine_->setText(qstr(resultText.value_or("")));

  run_->setText(qstr(model_.runTitle(flow->id())));
  setAccessibleNameIfChanged(*run_, run_->text());
  run_->setEnabled(model_.canRun(flow->id()));

  const auto& steps = flow->steps();
  noSteps_->setVisible(steps.empty());
  stepsHost_->setVisible(!steps.empty());
  // The keys are built in the order of the steps, because the index handed back below is used to
  // look up the step itself. Both lists must keep the same length and order.
  std::vector<int64_t> numbers;
  for (const auto& step : steps) numbers.push_back(step.number);
  const auto count = static_cast<int64_t>(steps.size());
  // The second callback captures count and steps by reference, so it is valid only during this
  // call.
  cards_->reconcile(
      numbers, [this](int64_t) { return new FlowStepCard(model_, theme_, onChange_, stepsHost_); },
      [&](FlowStepCard& card, int index) { card.present(count, steps[static_cast<size_t>(index)]); });
}

}  // namespace nurlo::ui
