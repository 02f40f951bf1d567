#include "ui/widgets/onboarding_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/widgets/focus_order.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

constexpr int kPadding = 32;
constexpr int kSectionSpacing = 28;
constexpr int kStepSpacing = 12;
constexpr int kLargeControlHeight = 32;

QPushButton* largeButton(const QString& title, const char* name) {
  auto* button = new QPushButton(title);
  button->setObjectName(name);
  button->setAccessibleName(title);
  button->setMinimumHeight(kLargeControlHeight);
  button->setMinimumWidth(96);
  return button;
}

TintLabel* wrapped(std::string_view text, FontSpec font, Tint tint) {
  auto* label = new TintLabel(text, font, tint);
  label->setWordWrap(true);
  // Its height for the width it gets, not for the width a wrapped label
  // guesses on its own (half the page, twice the lines).
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  label->setSizePolicy(policy);
  return label;
}

QVBoxLayout* stepColumn(QWidget* step) {
  auto* column = new QVBoxLayout(step);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kStepSpacing);
  // Top only: a leading alignment would hold each wrapped line at the
  // label's guessed width, half the page.
  column->setAlignment(Qt::AlignTop);
  return column;
}

}  // namespace

OnboardingView::OnboardingView(std::vector<kit::SystemPermission> permissions, PermissionAction requestPermission,
                               PermissionAction openSettings, std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent),
      model_(std::move(permissions)),
      requestPermission_(std::move(requestPermission)),
      openSettings_(std::move(openSettings)),
      onFinish_(std::move(onFinish)) {
  setObjectName("onboardingView");
  setMinimumSize(minimumWidth, minimumHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(kSectionSpacing);

  auto* top = new QHBoxLayout;
  counter_ = new TintLabel("", FontSpec{TextStyle::caption}, SystemColor::secondary);
  counter_->setObjectName("stepCounter");
  top->addWidget(counter_);
  top->addStretch(1);
  auto* skip = new QPushButton("Skip");
  skip->setObjectName("skip");
  skip->setAccessibleName("Skip");
  skip->setFlat(true);
  connect(skip, &QPushButton::clicked, this, [this] { onFinish_(); });
  top->addWidget(skip);
  column->addLayout(top);

  contentSlot_ = new QVBoxLayout;
  contentSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(contentSlot_, 1);

  auto* bottom = new QHBoxLayout;
  back_ = largeButton("Back", "back");
  connect(back_, &QPushButton::clicked, this, [this] {
    model_.back();
    showStep();
  });
  bottom->addWidget(back_);
  bottom->addStretch(1);
  main_ = largeButton("Continue", "main");
  main_->setDefault(true);  // the prominent form; Return reaches it through keyPressEvent
  connect(main_, &QPushButton::clicked, this, [this] { pressMain(); });
  bottom->addWidget(main_);
  column->addLayout(bottom);
  // The view hears Return wherever the focus is, but never holds the focus
  // itself, not even as a proxy for the main button: a screen reader would
  // read it, unnamed, as focused beside the button.

  showStep();
}

bool OnboardingView::focusNextPrevChild(bool next) { return moveFocus(this, next); }

void OnboardingView::keyPressEvent(QKeyEvent* event) {
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
    event->accept();
    pressMain();
    return;
  }
  QWidget::keyPressEvent(event);
}

void OnboardingView::pressMain() {
  if (model_.forward()) {
    onFinish_();
    return;
  }
  showStep();
}

void OnboardingView::showStep() {
  counter_->setText(qstr(model_.counterText()));
  counter_->setAccessibleName(counter_->text());
  back_->setVisible(model_.showsBack());
  main_->setText(qstr(model_.mainButtonTitle()));
  main_->setAccessibleName(main_->text());
  // The step's own buttons never change the step, so the old content can go
  // at once.
  delete content_;
  const auto content = model_.content();
  if (const auto* plain = std::get_if<OnboardingModel::PlainStep>(&content)) {
    content_ = plainStep(*plain);
  } else {
    content_ = permissionStep(std::get<OnboardingModel::PermissionStep>(content));
  }
  contentSlot_->addWidget(content_);
  if (isVisible()) content_->show();  // a layout shows a new child only later
  // A button of the old step may have held the focus; Return must still reach
  // the main button.
  if (!focusWidget() || !focusWidget()->isVisible()) main_->setFocus();
}

QWidget* OnboardingView::plainStep(const OnboardingModel::PlainStep& step) {
  auto* widget = new QWidget;
  widget->setObjectName("plainStep");
  auto* column = stepColumn(widget);
  auto* title = wrapped(step.title, Font::stepTitle, SystemColor::primary);
  title->setObjectName("stepTitle");
  column->addWidget(title);
  column->addWidget(wrapped(step.body, FontSpec{TextStyle::body}, SystemColor::secondary));
  return widget;
}

QWidget* OnboardingView::permissionStep(const OnboardingModel::PermissionStep& step) {
  auto* widget = new QWidget;
  widget->setObjectName("permissionStep");
  auto* column = stepColumn(widget);
  auto* title = wrapped(step.permission.name, Font::stepTitle, SystemColor::primary);
  title->setObjectName("stepTitle");
  column->addWidget(title);
  column->addWidget(wrapped(step.permission.why, FontSpec{TextStyle::body}, SystemColor::secondary));
  column->addWidget(wrapped(step.withoutLine, FontSpec{TextStyle::callout}, SystemColor::secondary));
  const bool required = step.permission.isRequired;
  column->addWidget(new TintLabel(step.requirement,
                                  FontSpec{TextStyle::caption, required ? FontWeight::semibold : FontWeight::regular},
                                  required ? SystemColor::orange : SystemColor::secondary));
  if (step.granted) {
    auto* granted = new QWidget;
    granted->setObjectName("accessGranted");
    granted->setAccessibleName("Access granted");
    auto* row = new QHBoxLayout(granted);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel("checkmark.circle.fill", TextStyle::headline, SystemColor::green));
    row->addWidget(new TintLabel("Access granted", FontSpec{TextStyle::headline}, SystemColor::green));
    row->addStretch(1);
    column->addWidget(granted);
    return widget;
  }
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  auto* grant = new QPushButton("Grant Access");
  grant->setObjectName("grantAccess");
  grant->setAccessibleName("Grant Access");
  // Drawn prominent without being a default button, which would take Return
  // from the main button while it has the focus.
  QFont prominent = grant->font();
  prominent.setBold(true);
  grant->setFont(prominent);
  connect(grant, &QPushButton::clicked, this, [this, permission = step.permission] { requestPermission_(permission); });
  buttons->addWidget(grant);
  auto* settings = new QPushButton("Open System Settings");
  settings->setObjectName("openSystemSettings");
  settings->setAccessibleName("Open System Settings");
  settings->setEnabled(step.canOpenSettings);
  connect(settings, &QPushButton::clicked, this, [this, permission = step.permission] { openSettings_(permission); });
  buttons->addWidget(settings);
  buttons->addStretch(1);
  column->addLayout(buttons);
  return widget;
}

}  // namespace nurlo::ui
