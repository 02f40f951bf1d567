/*
 * Shows one step as a card: a line that opens and closes its argument fields, and three buttons
 * that move or delete it. present() copies the step into step_, which the click handlers use later
 * to tell the presenter which step number they mean. Whether the card is open is kept in the
 * presenter, not here, so every handler changes the presenter and then calls onChange_. Argument
 * fields are keyed by argument and asked for only while the card is open.
 */
#include "ui/widgets/flow_step_card.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/screens/flow_step_card_model.h"
#include "ui/screens/flows_screen_model.h"
#include "ui/widgets/accessible_name.h"
#include "ui/widgets/deck_surface_frame.h"
#include "ui/widgets/flow_argument_field.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/design/metric.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

// The recipe line: a plain button over its labels while the step has
// arguments to edit, inert otherwise.
class RecipeLine : public QAbstractButton {
 public:
  RecipeLine() {
    setObjectName("recipeLine");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  // These read the layout without a test, so the line needs its layout before anything measures
  // it. The constructor of the card installs it right after creating the line.
  QSize sizeHint() const override { return layout()->sizeHint(); }
  QSize minimumSizeHint() const override { return layout()->minimumSize(); }
  bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
  int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

 protected:
  // Nothing of the button itself is drawn; the labels inside paint themselves, with no frame or
  // pressed look.
  void paintEvent(QPaintEvent*) override {}
};

// A chrome button: a symbol in a 20 by 20 frame, its target the kit's. The
// symbol is the button's only label, so while enabled it is drawn whole in
// its tint's readable shade; disabled, dimmed to 0.22. The opacity is kept
// in the property "opacity".
QPushButton* chromeButton(std::string_view symbol, Tint tint, bool dark, const char* name,
                          const char* accessibleName) {
  auto* button = new QPushButton(symbolText(symbol));
  button->setObjectName(name);
  button->setProperty("symbolName", qstr(symbol));
  button->setAccessibleName(accessibleName);
  button->setFlat(true);
  button->setFont(symbolFont(pointSize(TextStyle::caption)));
  button->setFixedSize(Metric::hitSide(20), Metric::hitSide(20));
  button->setStyleSheet("QPushButton { border: none; padding: 0; background: transparent; }");
  QPalette p = button->palette();
  const QColor color = TintLabel::inkFor(tint, dark);
  p.setColor(QPalette::ButtonText, color);
  // The disabled colour equals the enabled one, so that the opacity effect alone does the dimming
  // and it is not applied twice.
  p.setColor(QPalette::Disabled, QPalette::ButtonText, color);
  button->setPalette(p);
  // The button takes ownership of the effect, which setChromeEnabled() later fetches again.
  button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
  return button;
}

// Only for buttons from chromeButton(): the cast relies on the opacity effect installed there.
void setChromeEnabled(QPushButton* button, bool enabled) {
  button->setEnabled(enabled);
  const double opacity = enabled ? FlowStepCard::kEnabledOpacity : FlowStepCard::kDisabledOpacity;
  button->setProperty("opacity", opacity);
  static_cast<QGraphicsOpacityEffect*>(button->graphicsEffect())->setOpacity(opacity);
}

}  // namespace

// Nests the card as this widget, the well, then content, whose column holds the top line over the
// argument fields. The recipe line and the chrome buttons are siblings, so pressing an arrow or
// the trash does not open or close the card.
FlowStepCard::FlowStepCard(FlowsScreenModel& model, const DeckTheme& theme, std::function<void()> onChange,
                           QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme), onChange_(std::move(onChange)) {
  setObjectName("stepCard");
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  recipe_ = new RecipeLine;
  auto* recipe = new QHBoxLayout(recipe_);
  recipe->setContentsMargins(0, 0, 0, 0);
  recipe->setSpacing(12);
  number_ = new TintLabel("", FontSpec{TextStyle::title3, FontWeight::semibold}, theme.textSecondary);
  number_->setObjectName("stepNumber");
  // A fixed width with right alignment keeps the texts of all cards on one edge, whether the
  // number has one digit or two.
  number_->setFixedWidth(28);
  number_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  recipe->addWidget(number_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  plainLanguage_ = new TintLabel("", FontSpec{TextStyle::body, FontWeight::medium}, theme.textPrimary);
  plainLanguage_->setObjectName("plainLanguage");
  plainLanguage_->setWordWrap(true);
  texts->addWidget(plainLanguage_);
  // A step's places can be long (a copy names two paths): the summary wraps
  // rather than widening the pane past the window, and a long text is cut.
  summary_ = new LineClampLabel("", toQFont(FontSpec{TextStyle::callout}),
                                TintLabel::inkFor(theme.textSecondary, theme.isDark), kSummaryLines);
  summary_->setObjectName("stepSummary");
  texts->addWidget(summary_);
  // The title keeps to the top beside the number, with or without a summary.
  texts->addStretch(1);
  recipe->addLayout(texts, 1);
  recipe->addSpacing(8);
  chevron_ = new SymbolLabel("chevron.down", TextStyle::caption, theme.textTertiary);
  chevron_->setObjectName("chevron");
  chevron_->setFixedSize(12, 18);
  recipe->addWidget(chevron_, 0, Qt::AlignTop);
  // The line stays enabled without arguments, so a click made from code could still arrive
  // although present() shuts out mouse and keyboard focus. The test keeps such a step from being
  // marked as expanded.
  connect(recipe_, &QAbstractButton::clicked, this, [this] {
    if (FlowStepCardModel::editorArguments(step_).empty()) return;
    model_.toggleExpanded(step_.number);
    onChange_();
  });
  top->addWidget(recipe_, 1);

  auto* chrome = new QHBoxLayout;
  chrome->setContentsMargins(0, 2, 0, 0);
  chrome->setSpacing(2);
  up_ = chromeButton("arrow.up", theme.textTertiary, theme.isDark, "moveUp", "Move step up");
  down_ = chromeButton("arrow.down", theme.textTertiary, theme.isDark, "moveDown", "Move step down");
  trash_ = chromeButton("trash", theme.bad, theme.isDark, "deleteStep", "Delete step");
  // Moves to the neighbouring number, so step 3 calls moveStep(3, 2). The range is not tested
  // here: present() disables the arrow where the move is not possible. onChange_ comes last in
  // these handlers, because it may redraw the card with another step.
  connect(up_, &QPushButton::clicked, this, [this] {
    model_.moveStep(step_.number, step_.number - 1);
    onChange_();
  });
  connect(down_, &QPushButton::clicked, this, [this] {
    model_.moveStep(step_.number, step_.number + 1);
    onChange_();
  });
  connect(trash_, &QPushButton::clicked, this, [this] {
    model_.deleteStep(step_.number);
    onChange_();
  });
  chrome->addWidget(up_);
  chrome->addWidget(down_);
  chrome->addWidget(trash_);
  top->addLayout(chrome);
  // Keeps the buttons level with the title when the texts beside them wrap and the line grows
  // taller.
  top->setAlignment(chrome, Qt::AlignTop);
  column->addLayout(top);

  fieldsHost_ = new QWidget;
  fieldsHost_->setObjectName("argumentFields");
  auto* fields = new QVBoxLayout(fieldsHost_);
  // The left margin of 40 is the number's width of 28 plus the spacing of 12, which puts the
  // fields directly under the step's texts.
  fields->setContentsMargins(40, 0, 0, 0);
  fields->setSpacing(10);
  fields_ = std::make_unique<KeyedChildren<std::string, FlowArgumentField>>(fields);
  column->addWidget(fieldsHost_);

  // The well's surface and padding, with the content stretched across it so
  // the buttons keep to the trailing edge and long texts wrap.
  auto* well = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 12, false);
  well->setObjectName("deckWell");
  auto* padding = new QVBoxLayout(well);
  padding->setContentsMargins(12, 12, 12, 12);
  padding->addWidget(content);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(well);
}

FlowStepCard::~FlowStepCard() = default;

// The step is stored first, since the click handlers act on step_ and not on what the labels show.
void FlowStepCard::present(int64_t stepCount, const kit::WorkflowStepSnapshot& step) {
  step_ = step;
  setProperty("stepNumber", static_cast<qlonglong>(step.number));
  const auto editable = FlowStepCardModel::editorArguments(step);
  const bool expandable = !editable.empty();
  // A step without editable arguments is drawn closed even if the presenter has its number marked
  // as expanded.
  const bool expanded = expandable && model_.isExpanded(step.number);

  number_->setText(QString::number(step.number));
  plainLanguage_->setText(qstr(step.plainLanguage));
  const auto summary = model_.stepSummary(step);
  summary_->setVisible(summary.has_value());
  // Clears the text when there is no summary, so the hidden label does not hold on to an earlier
  // step's.
  summary_->setText(qstr(summary.value_or("")));
  chevron_->setVisible(expandable);
  chevron_->setSymbol(expanded ? "chevron.up" : "chevron.down");
  // Without arguments to edit the line is no button; it stays enabled so its
  // texts keep their colours.
  recipe_->setProperty("isButton", expandable);
  // The attribute also covers the child labels, so presses anywhere on the line pass through to
  // the widget behind it. Dropping the focus policy takes the line out of the Tab order too.
  recipe_->setAttribute(Qt::WA_TransparentForMouseEvents, !expandable);
  recipe_->setFocusPolicy(expandable ? Qt::StrongFocus : Qt::NoFocus);
  recipe_->setToolTip(expandable ? (expanded ? "Hide details" : "Edit this step") : QString());
  recipe_->setCursor(expandable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAccessibleNameIfChanged(*recipe_, qstr(step.plainLanguage));

  // The arrows depend on position: the first step cannot go up, and stepCount is needed to
  // recognise the last one.
  setChromeEnabled(up_, FlowStepCardModel::canMoveUp(step.number));
  setChromeEnabled(down_, FlowStepCardModel::canMoveDown(step.number, stepCount));
  // Needed although deletion is never disabled here: a new QGraphicsOpacityEffect starts at 0.7,
  // and this call sets the full enabled opacity.
  setChromeEnabled(trash_, true);

  fieldsHost_->setVisible(expanded);
  // A closed card passes no keys and so asks for no fields. When open, the keys follow the order
  // of editable, which lets the index below find the matching argument.
  std::vector<std::string> keys;
  if (expanded)
    for (const auto& argument : editable) keys.push_back(argument.key);
  fields_->reconcile(
      keys, [this](const std::string&) { return new FlowArgumentField(model_, theme_, onChange_, fieldsHost_); },
      [&](FlowArgumentField& field, int index) { field.present(step.number, editable[static_cast<size_t>(index)]); });
}

}  // namespace nurlo::ui
