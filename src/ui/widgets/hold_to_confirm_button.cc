#include "ui/widgets/hold_to_confirm_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>

#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

namespace {
constexpr double kHorizontalPadding = HoldToConfirmButton::horizontalPadding;
constexpr double kVerticalPadding = HoldToConfirmButton::verticalPadding;
constexpr double kFrameInterval = 1.0 / 60;
constexpr int kMinimumWidth = 160;

// Between words, and inside a word (a path's long name) only when it is
// wider than a line.
QTextOption wrapping() {
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

}  // namespace

HoldToConfirmButton::HoldToConfirmButton(std::string_view title, std::function<void()> action,
                                         AnimationClock& clock, QWidget* parent, FontSpec font)
    : QAbstractButton(parent), action_(std::move(action)), clock_(clock) {
  setText(qstr(title));
  setFont(toQFont(font));
  setAccessibleName(text());
  setAccessibleDescription("Hold for about a second to confirm");
  // No key or focus can press it: only a held pointer.
  setFocusPolicy(Qt::NoFocus);
  // A long title (a grant's scope) wraps rather than running off the capsule.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

HoldToConfirmButton::~HoldToConfirmButton() {
  clock_.cancel(check_);
  clock_.cancel(frame_);
}

QSize HoldToConfirmButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding));
  return {width, heightForWidth(width)};
}

QSize HoldToConfirmButton::minimumSizeHint() const {
  const int width = std::min(sizeHint().width(), kMinimumWidth);
  return {width, heightForWidth(width)};
}

int HoldToConfirmButton::capsuleHeight(const QFont& font) {
  return static_cast<int>(std::ceil(std::max(wrappedTextHeight(font, "Hg", 1000, wrapping()),
                                             qreal(QFontMetrics(font).height())) +
                                    2 * kVerticalPadding));
}

int HoldToConfirmButton::heightForWidth(int width) const {
  const int room = std::max(1, width - static_cast<int>(2 * kHorizontalPadding));
  return static_cast<int>(std::ceil(std::max(wrappedTextHeight(font(), text(), room, wrapping()), qreal(fontMetrics().height())) +
                                    2 * kVerticalPadding));
}

bool HoldToConfirmButton::hitButton(const QPoint& pos) const {
  return HoldPress::capsuleContains(width(), height(), pos.x() + 0.5, pos.y() + 0.5);
}

void HoldToConfirmButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  const QPointF at = event->position();
  auto generation = hold_.press(clock_.now(), HoldPress::capsuleContains(width(), height(), at.x(), at.y()));
  if (!generation) return event->ignore();
  event->accept();
  clock_.cancel(check_);
  check_ = clock_.schedule(HoldPress::holdDuration, [this, g = *generation] {
    check_ = 0;
    if (!hold_.check(g, clock_.now())) return;
    update();
    if (action_) action_();
  });
  scheduleFrame();
  update();
}

// Moving while held neither restarts the hold nor, after it acted, begins another.
void HoldToConfirmButton::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void HoldToConfirmButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  hold_.release(clock_.now());
  scheduleFrame();
  update();
}

void HoldToConfirmButton::keyPressEvent(QKeyEvent* event) { event->ignore(); }
void HoldToConfirmButton::keyReleaseEvent(QKeyEvent* event) { event->ignore(); }

void HoldToConfirmButton::scheduleFrame() {
  if (frame_ != 0) return;
  frame_ = clock_.schedule(kFrameInterval, [this] {
    frame_ = 0;
    update();
    if (hold_.animating(clock_.now())) scheduleFrame();
  });
}

void HoldToConfirmButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  // One line is a capsule; more lines keep the capsule's end radius.
  const double radius = std::min(bounds.width(), fontMetrics().height() + 2 * kVerticalPadding) / 2;
  QPainterPath capsule;
  capsule.addRoundedRect(bounds, radius, radius);
  painter.setClipPath(capsule);

  const bool dark = colorScheme(*this) == ColorScheme::dark;
  QColor accent = toQColor(SystemColor::accent, dark);
  accent.setAlphaF(0.15f);
  painter.fillPath(capsule, accent);
  const double fillWidth = bounds.width() * progress();
  if (fillWidth > 0) {
    QPainterPath fill;
    const double fillRadius = std::min(fillWidth, bounds.height()) / 2;
    fill.addRoundedRect(QRectF(0, 0, fillWidth, bounds.height()), fillRadius, fillRadius);
    accent.setAlphaF(0.35f);
    painter.fillPath(fill, accent);
  }
  painter.setPen(palette().color(QPalette::ButtonText));
  const QRectF inner = bounds.adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
  const qreal height = wrappedTextHeight(font(), text(), inner.width(), wrapping());
  painter.drawText(QRectF(inner.left(), (bounds.height() - height) / 2, inner.width(), height), text(), wrapping());
}

}  // namespace nurlo::ui
