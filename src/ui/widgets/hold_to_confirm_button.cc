#include "ui/widgets/hold_to_confirm_button.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>
#include <optional>

#include "platform/x_pointer_buttons.h"
#include "ui/design/metric.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/logical_order.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

namespace {
constexpr double kHorizontalPadding = HoldToConfirmButton::horizontalPadding;
constexpr double kVerticalPadding = HoldToConfirmButton::verticalPadding;
constexpr double kFrameInterval = 1.0 / 60;
constexpr int kMinimumWidth = 160;
constexpr int kLinkMinimumWidth = 120;

// Between words, and inside a word (a path's long name) only when it is
// wider than a line.
QTextOption wrappingAt(Qt::Alignment alignment) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// Whether the display has the first button down now; nothing known where
// the application draws on no X display.
std::optional<bool> displayButtonDown() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? XPointerButtons::firstDown(x11->connection()) : std::nullopt;
}

}  // namespace

HoldToConfirmButton::HoldToConfirmButton(std::string_view title, std::function<void()> action,
                                         AnimationClock& clock, QWidget* parent, FontSpec font, Look look)
    : QAbstractButton(parent), action_(std::move(action)), look_(look), clock_(clock) {
  setText(qstr(title));
  setFont(toQFont(font));
  setAccessibleName(text());
  setAccessibleDescription("Hold for about a second to confirm");
  // No key or focus can press it: only a held pointer. An ampersand in the
  // title (a grant's scope is the client's path) is no mnemonic either.
  setFocusPolicy(Qt::NoFocus);
  setShortcut(QKeySequence());
  if (link()) setCursor(Qt::PointingHandCursor);
  // A long title (a grant's scope) wraps rather than running off the capsule.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

HoldToConfirmButton::~HoldToConfirmButton() {
  clock_.cancel(check_);
  clock_.cancel(frame_);
}

double HoldToConfirmButton::paddingX() const { return link() ? linkPadding : kHorizontalPadding; }
double HoldToConfirmButton::paddingY() const { return link() ? linkPadding : kVerticalPadding; }
QTextOption HoldToConfirmButton::wrapping() const { return wrappingAt(link() ? Qt::AlignTrailing : Qt::AlignHCenter); }
QString HoldToConfirmButton::shownText() const { return link() ? LogicalOrder::shown(text()) : text(); }

QSize HoldToConfirmButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(shownText()) + 2 * paddingX())) + (link() ? 1 : 0);
  return {width, heightForWidth(width)};
}

QSize HoldToConfirmButton::minimumSizeHint() const {
  const int width = std::min(sizeHint().width(), link() ? kLinkMinimumWidth : kMinimumWidth);
  return {width, heightForWidth(width)};
}

int HoldToConfirmButton::capsuleHeight(const QFont& font) {
  return static_cast<int>(std::ceil(std::max(wrappedTextHeight(font, "Hg", 1000, wrappingAt(Qt::AlignHCenter)),
                                             qreal(QFontMetrics(font).height())) +
                                    2 * kVerticalPadding));
}

int HoldToConfirmButton::heightForWidth(int width) const {
  const int room = std::max(1, width - static_cast<int>(2 * paddingX()));
  const int height = static_cast<int>(std::ceil(
      std::max(wrappedTextHeight(font(), shownText(), room, wrapping()), qreal(fontMetrics().height())) + 2 * paddingY()));
  // A link is a pointer's target however small its words.
  return link() ? std::max(height, Metric::hitSide(0)) : height;
}

bool HoldToConfirmButton::hitButton(const QPoint& pos) const {
  if (link()) return rect().contains(pos);
  return HoldPress::capsuleContains(width(), height(), pos.x() + 0.5, pos.y() + 0.5);
}

void HoldToConfirmButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  const QPointF at = event->position();
  const bool inside = link() ? rect().contains(at.toPoint())
                             : HoldPress::capsuleContains(width(), height(), at.x(), at.y());
  auto generation = hold_.press(clock_.now(), inside);
  if (!generation) return event->ignore();
  event->accept();
  clock_.cancel(check_);
  scheduleCheck(*generation, HoldPress::holdDuration);
  scheduleFrame();
  update();
}

void HoldToConfirmButton::scheduleCheck(uint64_t generation, double delay) {
  const double due = clock_.now() + delay;
  check_ = clock_.schedule(delay, [this, generation, due] {
    check_ = 0;
    // Held up past the moment, the main thread may not have taken a
    // release made long before it: a click would act as a hold.
    if (clock_.now() - due > kLateSeconds) return scheduleCheck(generation, kRecheckSeconds);
    // Nor may the thread have been held up long enough to be late: the
    // display knows whether the button is still down, whatever is queued.
    if (hold_.holding() && displayButtonDown() == false) {
      hold_.release(clock_.now());
      scheduleFrame();
      update();
      return;
    }
    if (!hold_.check(generation, clock_.now())) return;
    update();
    if (action_) action_();
  });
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
  const double radius = std::min(bounds.width(), fontMetrics().height() + 2 * paddingY()) / 2;
  QPainterPath capsule;
  capsule.addRoundedRect(bounds, radius, radius);
  painter.save();
  painter.setClipPath(capsule);

  const bool dark = colorScheme(*this) == ColorScheme::dark;
  QColor accent = toQColor(SystemColor::accent, dark);
  const double shown = progress();
  // A link shows a track only while a press is under way.
  if (!link() || shown > 0 || holding()) {
    accent.setAlphaF(0.15f);
    painter.fillPath(capsule, accent);
  }
  const double fillWidth = bounds.width() * shown;
  if (fillWidth > 0) {
    QPainterPath fill;
    const double fillRadius = std::min(fillWidth, bounds.height()) / 2;
    fill.addRoundedRect(QRectF(0, 0, fillWidth, bounds.height()), fillRadius, fillRadius);
    accent.setAlphaF(0.35f);
    painter.fillPath(fill, accent);
  }
  painter.restore();
  painter.setPen(palette().color(QPalette::ButtonText));
  const QRectF inner = bounds.adjusted(paddingX(), 0, -paddingX(), 0);
  const qreal height = wrappedTextHeight(font(), shownText(), inner.width(), wrapping());
  painter.drawText(QRectF(inner.left(), (bounds.height() - height) / 2, inner.width(), height), shownText(), wrapping());
}

}  // namespace nurlo::ui
