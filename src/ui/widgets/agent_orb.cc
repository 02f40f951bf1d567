#include "ui/widgets/agent_orb.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "ui/widgets/image_blur.h"
#include "ui/widgets/qt_animation_clock.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

namespace {

constexpr double kSide = AgentOrbFrame::kSide;

QImage transparentLayer(qreal ratio) {
  const int pixels = static_cast<int>(std::ceil(kSide * ratio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  return image;
}

QColor color(const Rgb& rgb) { return toQColor(rgb); }

// The halo: a circle filling the square, scaled about its centre, its
// gradient running from radius 4 to 78 through evenly spaced stops.
QImage halo(const AgentOrbFrame& frame, qreal ratio) {
  QImage layer = transparentLayer(ratio);
  {
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    const double c = kSide / 2;
    painter.translate(c, c);
    painter.scale(frame.haloScale, frame.haloScale);
    painter.translate(-c, -c);
    const double outer = AgentOrbFrame::kHaloOuterRadius;
    QRadialGradient gradient(QPointF(c, c), outer);
    const double inner = AgentOrbFrame::kHaloInnerRadius / outer;
    gradient.setColorAt(0, color(frame.haloStops[0]));
    for (size_t i = 0; i < frame.haloStops.size(); ++i) {
      gradient.setColorAt(inner + (1 - inner) * static_cast<double>(i) / (frame.haloStops.size() - 1),
                          color(frame.haloStops[i]));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QRectF(0, 0, kSide, kSide));
  }
  blurImage(layer, AgentOrbFrame::kHaloBlur);
  return layer;
}

// The core: a smaller circle lit from above left.
QImage core(const AgentOrbFrame& frame, qreal ratio) {
  QImage layer = transparentLayer(ratio);
  {
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = AgentOrbFrame::kCoreSide;
    const QRectF box((kSide - side) / 2, (kSide - side) / 2, side, side);
    QRadialGradient gradient(QPointF(box.left() + 0.40 * side, box.top() + 0.34 * side), AgentOrbFrame::kCoreRadius);
    for (size_t i = 0; i < frame.coreStops.size(); ++i) {
      gradient.setColorAt(static_cast<double>(i) / (frame.coreStops.size() - 1), color(frame.coreStops[i]));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(box);
  }
  blurImage(layer, AgentOrbFrame::kCoreBlur);
  return layer;
}

void paintStrands(QPainter& painter, const AgentOrbFrame& frame) {
  painter.save();
  const double c = kSide / 2;
  painter.translate(c, c);
  painter.scale(frame.pulseScale, frame.pulseScale);
  painter.translate(-c, -c);
  for (const auto& strand : frame.strands) {
    QPainterPath path;
    path.moveTo(strand.points.front().x, strand.points.front().y);
    for (size_t k = 1; k < strand.points.size(); ++k) path.lineTo(strand.points[k].x, strand.points[k].y);
    auto stroke = [&](double opacity, double width) {
      QPen pen(color(strand.color.withOpacity(opacity)), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      pen.setMiterLimit(10);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(path);
    };
    stroke(AgentOrbFrame::kGlowOpacity, AgentOrbFrame::kGlowWidth);
    stroke(strand.lineOpacity, AgentOrbFrame::kLineWidth);
    const double r = AgentOrbFrame::kBeadDiameter / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, static_cast<float>(AgentOrbFrame::kBeadOpacity)));
    painter.drawEllipse(QRectF(strand.bead.x - r, strand.bead.y - r, 2 * r, 2 * r));
  }
  painter.restore();
}

void paintStopSymbol(QPainter& painter) {
  QFont font = symbolFont(pointSize(TextStyle::title3));
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(QColor::fromRgbF(1, 1, 1, 0.75f));
  painter.drawText(QRectF(0, 0, kSide, kSide), Qt::AlignCenter, symbolText(AgentOrbFrame::kStopSymbol));
}

}  // namespace

AgentOrb::AgentOrb(kit::AgentStatus status, bool reduceMotion, AnimationClock* clock, WallClock now, QWidget* parent)
    : QWidget(parent),
      status_(status),
      reduceMotion_(reduceMotion),
      clock_(clock != nullptr ? *clock : QtAnimationClock::shared()),
      now_(now ? std::move(now) : WallClock([] { return std::chrono::system_clock::now(); })) {
  setObjectName("agentOrb");
  setFixedSize(static_cast<int>(kSide), static_cast<int>(kSide));
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(qstr(frame().accessibleName));
}

AgentOrb::~AgentOrb() {
  if (tick_) clock_.cancel(*tick_);
}

void AgentOrb::setStatus(kit::AgentStatus status) {
  if (status == status_) return;
  status_ = status;
  setAccessibleName(qstr(frame().accessibleName));
  syncTimer();
  update();
}

void AgentOrb::setReduceMotion(bool reduceMotion) {
  if (reduceMotion == reduceMotion_) return;
  reduceMotion_ = reduceMotion;
  syncTimer();
  update();
}

AgentOrbFrame AgentOrb::frame() const {
  return AgentOrbFrame::make(status_, reduceMotion_, AgentOrbFrame::secondsSinceReferenceDate(now_()));
}

void AgentOrb::syncTimer() {
  const bool wanted = isVisible() && AgentOrbFrame::animates(status_, reduceMotion_);
  if (wanted && !tick_) {
    tick_ = clock_.schedule(AgentOrbFrame::kFrameInterval, [this] {
      tick_.reset();
      update();
      syncTimer();
    });
  } else if (!wanted && tick_) {
    clock_.cancel(*tick_);
    tick_.reset();
  }
}

void AgentOrb::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  syncTimer();
}

void AgentOrb::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  syncTimer();
}

void AgentOrb::paintEvent(QPaintEvent*) {
  const AgentOrbFrame current = frame();
  const qreal ratio = devicePixelRatioF();
  QImage stack = transparentLayer(ratio);
  {
    QPainter painter(&stack);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(0, 0), halo(current, ratio));
    paintStrands(painter, current);
    painter.drawImage(QPointF(0, 0), core(current, ratio));
    if (current.showsStopSymbol) paintStopSymbol(painter);
    // The glow would run on past the square; fade it out before the edge
    // so the square never shows.
    QRadialGradient fade(QPointF(kSide / 2, kSide / 2), kSide / 2);
    fade.setColorAt(0.8, Qt::black);
    fade.setColorAt(1, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(QRectF(0, 0, kSide, kSide), fade);
  }
  blurImage(stack, current.style.blur);
  QPainter painter(this);
  painter.setOpacity(current.style.opacity);
  const QPointF origin((width() - kSide) / 2, (height() - kSide) / 2);
  painter.drawImage(origin, stack);
}

}  // namespace nurlo::ui
