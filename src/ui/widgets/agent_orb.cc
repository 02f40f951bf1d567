#include "ui/widgets/agent_orb.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "ui/widgets/image_blur.h"
#include "ui/widgets/on_screen_watch.h"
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

// The glow would run on past the square; it fades out before the edge so
// the square never shows.
void fadeTowardsTheEdge(QImage& layer) {
  QPainter painter(&layer);
  QRadialGradient fade(QPointF(kSide / 2, kSide / 2), kSide / 2);
  fade.setColorAt(0.8, Qt::black);
  fade.setColorAt(1, Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  painter.fillRect(QRectF(0, 0, kSide, kSide), fade);
}

// The whole orb drawn with the painter, as a still orb is drawn once.
QImage wholeOrb(const AgentOrbFrame& frame, qreal ratio) {
  QImage stack = transparentLayer(ratio);
  {
    QPainter painter(&stack);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(0, 0), halo(frame, ratio));
    paintStrands(painter, frame);
    painter.drawImage(QPointF(0, 0), core(frame, ratio));
    if (frame.showsStopSymbol) paintStopSymbol(painter);
  }
  fadeTowardsTheEdge(stack);
  blurImage(stack, frame.style.blur);
  return stack;
}

// The halo's scale swings between 1.07 and 1.13; drawn at steps this far
// apart, its soft edge moves under a pixel from one step to the next.
constexpr double kHaloLeast = 1.07;
constexpr double kHaloStep = 0.01;
constexpr int kHaloSteps = 7;

int haloStep(double scale) {
  return std::clamp(static_cast<int>(std::lround((scale - kHaloLeast) / kHaloStep)), 0, kHaloSteps - 1);
}

// One premultiplied pixel under a premultiplied colour whose channels are
// 0 to 255 and whose alpha is `a`, 0 to 1.
inline QRgb over(QRgb below, float a, float r, float g, float b) {
  const float keep = 1 - a;
  auto channel = [keep](int under, float ink) { return std::min(255, static_cast<int>(ink + under * keep + 0.5f)); };
  return qRgba(channel(qRed(below), r), channel(qGreen(below), g), channel(qBlue(below), b),
               channel(qAlpha(below), 255 * a));
}

// The same with a premultiplied pixel at full opacity, in whole numbers.
inline QRgb over(QRgb below, QRgb above) {
  const uint32_t keep = 255 - qAlpha(above);
  // Two channels at a time, each divided by 255 with rounding.
  auto scale = [keep](uint32_t pair) {
    uint32_t t = (pair & 0x00ff00ff) * keep + 0x00800080;
    return ((t + ((t >> 8) & 0x00ff00ff)) >> 8) & 0x00ff00ff;
  };
  return above + (scale(below) | (scale(below >> 8) << 8));
}

// A premultiplied layer laid over the picture, each at `opacity`, only
// within `area` (the layer's pixels outside it are clear).
void layOver(QImage& picture, const QImage& layer, const QRect& area, float opacity) {
  if (opacity >= 1) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
      const auto* top = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
      for (int x = area.left(); x <= area.right(); ++x) row[x] = over(row[x], top[x]);
    }
    return;
  }
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    const auto* top = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb above = top[x];
      if (qAlpha(above) == 0) continue;
      const float a = qAlpha(above) * opacity / 255;
      row[x] = over(row[x], a, qRed(above) * opacity, qGreen(above) * opacity, qBlue(above) * opacity);
    }
  }
}

// Where a layer has any ink: its pixels outside this are clear.
QRect inkedArea(const QImage& layer) {
  int top = layer.height(), bottom = -1, left = layer.width(), right = -1;
  for (int y = 0; y < layer.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    for (int x = 0; x < layer.width(); ++x) {
      if (qAlpha(row[x]) == 0) continue;
      top = std::min(top, y), bottom = std::max(bottom, y);
      left = std::min(left, x), right = std::max(right, x);
    }
  }
  return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A moving orb's strands, drawn straight into the frame's pixels: each
// pixel near a strand takes the strand's strokes already softened by the
// orb's blur, worked out from its distance to the polyline. The painter's
// stroker would cost many times more on every frame.
class StrandRaster {
 public:
  StrandRaster(qreal ratio, double blur) : ratio_(ratio), size_(static_cast<int>(std::ceil(kSide * ratio))) {
    const double sigma = std::max(0.3, blur * ratio);
    const double glowHalf = AgentOrbFrame::kGlowWidth / 2 * ratio;
    reach_ = glowHalf + 2 * sigma + 0.5;
    // Coverage by squared distance from the line: the wide glow is a band
    // with blurred edges; the thin line, narrower than the blur, is the
    // blur's own profile holding the line's ink.
    const double lineWidth = AgentOrbFrame::kLineWidth * ratio;
    const double lineSigma = std::sqrt(sigma * sigma + lineWidth * lineWidth / 12);
    const double beadRadius = AgentOrbFrame::kBeadDiameter / 2 * ratio;
    beadReach_ = beadRadius + 2 * sigma + 0.5;
    const int entries = static_cast<int>(std::ceil(std::max(reach_, beadReach_) * std::max(reach_, beadReach_) * kTableScale)) + 2;
    glow_.resize(entries);
    line_.resize(entries);
    bead_.resize(entries);
    for (int i = 0; i < entries; ++i) {
      const double d = std::sqrt(i / kTableScale);
      glow_[i] = static_cast<float>(0.5 * std::erfc((d - glowHalf) / (sigma * std::numbers::sqrt2)));
      line_[i] = static_cast<float>(std::min(
          1.0, lineWidth * std::exp(-d * d / (2 * lineSigma * lineSigma)) / (lineSigma * std::sqrt(2 * std::numbers::pi))));
      bead_[i] = static_cast<float>(0.5 * std::erfc((d - beadRadius) / (sigma * std::numbers::sqrt2)));
    }
    // The same fade towards the square's edge as the cached layers have.
    fade_.resize(static_cast<size_t>(size_) * size_);
    const double centre = size_ / 2.0;
    const double outer = kSide / 2 * ratio;
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        const double r = std::hypot(x + 0.5 - centre, y + 0.5 - centre) / outer;
        fade_[static_cast<size_t>(y) * size_ + x] = static_cast<float>(std::clamp((1 - r) / 0.2, 0.0, 1.0));
      }
    }
    nearest_.assign(fade_.size(), static_cast<float>(reach_ * reach_));
    rows_.assign(size_, {size_, -1});
  }

  void draw(QImage& target, const AgentOrbFrame& frame, double opacity) {
    const double c = kSide / 2;
    auto place = [&](const AgentOrbFrame::Point& p) {
      return AgentOrbFrame::Point{((p.x - c) * frame.pulseScale + c) * ratio_, ((p.y - c) * frame.pulseScale + c) * ratio_};
    };
    for (const auto& strand : frame.strands) {
      points_.clear();
      for (const auto& p : strand.points) points_.push_back(place(p));
      nearestDistances();
      strokes(target, strand.color, static_cast<float>(opacity * AgentOrbFrame::kGlowOpacity),
              static_cast<float>(opacity * strand.lineOpacity));
      drawBead(target, place(strand.bead), static_cast<float>(opacity * AgentOrbFrame::kBeadOpacity));
    }
  }

 private:
  static constexpr double kTableScale = 4;  // entries per squared pixel

  static QRect around(double left, double top, double right, double bottom, double reach) {
    return QRect(QPoint(static_cast<int>(std::floor(left - reach)), static_cast<int>(std::floor(top - reach))),
                 QPoint(static_cast<int>(std::ceil(right + reach)), static_cast<int>(std::ceil(bottom + reach))));
  }

  // Each pixel's squared distance to the nearest segment of the strand, so
  // that overlapping segments never darken their joins, and on each row the
  // pixels near enough to take ink. The distances left behind are all
  // "far" again once the strokes are drawn.
  void nearestDistances() {
    const QRect square(0, 0, size_, size_);
    for (size_t k = 1; k < points_.size(); ++k) {
      const auto a = points_[k - 1];
      const auto b = points_[k];
      const auto dx = static_cast<float>(b.x - a.x), dy = static_cast<float>(b.y - a.y);
      const float inverse = 1 / std::max(dx * dx + dy * dy, 1e-9f);
      const QRect near =
          around(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y), reach_).intersected(square);
      for (int y = near.top(); y <= near.bottom(); ++y) {
        rows_[y].first = std::min(rows_[y].first, near.left());
        rows_[y].second = std::max(rows_[y].second, near.right());
        const auto py = static_cast<float>(y + 0.5 - a.y);
        float* row = &nearest_[static_cast<size_t>(y) * size_ + near.left()];
        const auto left = static_cast<float>(near.left() + 0.5 - a.x);
        const int count = near.width();
        // Written so the compiler can take several pixels at once.
        for (int i = 0; i < count; ++i) {
          const float px = left + static_cast<float>(i);
          float along = (px * dx + py * dy) * inverse;
          along = along < 0 ? 0 : (along > 1 ? 1 : along);
          const float ex = px - along * dx, ey = py - along * dy;
          const float distance = ex * ex + ey * ey;
          row[i] = distance < row[i] ? distance : row[i];
        }
      }
    }
  }

  // The wide glow and the thin line over it, in one colour, are one layer
  // whose alpha is what the two leave of the ground; faded near the edge.
  void strokes(QImage& target, const Rgb& ink, float glowAlpha, float lineAlpha) {
    const float r = static_cast<float>(ink.red * 255), g = static_cast<float>(ink.green * 255),
                b = static_cast<float>(ink.blue * 255);
    const auto entries = glow_.size();
    const float far = static_cast<float>(reach_ * reach_);
    for (int y = 0; y < size_; ++y) {
      auto [first, last] = rows_[y];
      if (first > last) continue;
      rows_[y] = {size_, -1};
      auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
      const size_t base = static_cast<size_t>(y) * size_;
      for (int x = first; x <= last; ++x) {
        float& distance = nearest_[base + x];
        const auto i = static_cast<size_t>(distance * kTableScale);
        distance = far;
        if (i >= entries) continue;
        const float fade = fade_[base + x];
        const float a = 1 - (1 - glowAlpha * glow_[i] * fade) * (1 - lineAlpha * line_[i] * fade);
        if (a <= 1.f / 512) continue;
        row[x] = over(row[x], qRgba(static_cast<int>(r * a + 0.5f), static_cast<int>(g * a + 0.5f),
                                    static_cast<int>(b * a + 0.5f), static_cast<int>(255 * a + 0.5f)));
      }
    }
  }

  void drawBead(QImage& target, AgentOrbFrame::Point centre, float alpha) {
    const QRect box = around(centre.x, centre.y, centre.x, centre.y, beadReach_).intersected(QRect(0, 0, size_, size_));
    for (int y = box.top(); y <= box.bottom(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
      for (int x = box.left(); x <= box.right(); ++x) {
        const double ex = x + 0.5 - centre.x, ey = y + 0.5 - centre.y;
        const auto i = static_cast<size_t>((ex * ex + ey * ey) * kTableScale);
        if (i >= bead_.size()) continue;
        const float a = alpha * bead_[i] * fade_[static_cast<size_t>(y) * size_ + x];
        const int v = static_cast<int>(255 * a + 0.5f);
        if (v > 0) row[x] = over(row[x], qRgba(v, v, v, v));
      }
    }
  }

  qreal ratio_;
  int size_;
  double reach_ = 0;
  double beadReach_ = 0;
  std::vector<float> glow_, line_, bead_;
  std::vector<float> fade_;
  std::vector<float> nearest_;
  std::vector<std::pair<int, int>> rows_;  // first and last pixel to ink
  std::vector<AgentOrbFrame::Point> points_;
};

}  // namespace

// What a status's look needs drawn only once: for a still orb the whole
// of it; for a moving one the halo at each step of its swing and the core,
// each already blurred and faded, and the strands' raster.
struct AgentOrb::Layers {
  AgentOrbStyle style;
  kit::AgentStatus status;
  qreal ratio = 0;
  QImage still;
  std::array<QImage, kHaloSteps> halos;
  std::array<QRect, kHaloSteps> haloAreas;
  // Each halo already laid over the ground of `groundDrawn`.
  std::array<QImage, kHaloSteps> grounded;
  int groundDrawn = -1;
  QImage core;
  QRect coreArea;
  std::unique_ptr<StrandRaster> strands;
  QImage frame;  // the picture drawn, reused from frame to frame
};

// What lies under the orb, kept while it stays the same so that a frame
// repaints the orb alone and not the surfaces beneath it.
struct AgentOrb::Ground {
  QPoint inWindow;
  QSize windowSize;
  qint64 palette = 0;
  QImage pixels;
};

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
  onScreen_ = std::make_unique<OnScreenWatch>(*this, [this] { syncTimer(); });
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
  const bool wanted = OnScreenWatch::isOnScreen(*this) && AgentOrbFrame::animates(status_, reduceMotion_);
  if (wanted && !tick_) {
    tick_ = clock_.schedule(AgentOrbFrame::kFrameInterval, [this] {
      tick_.reset();
      nextFrame();
      syncTimer();
    });
  } else if (!wanted && tick_) {
    clock_.cancel(*tick_);
    tick_.reset();
  }
  // A still orb is drawn once, over whatever is beneath it then.
  if (!wanted) setOpaque(false);
}

// Opaque, the orb paints what lies beneath it from its kept copy, and Qt
// leaves the surfaces under it alone on each frame. Anything drawn above it
// (the chat panel, a scroll bar) would be in that copy, so then it is
// drawn over what its parents paint, as any translucent widget.
bool AgentOrb::coveredFromAbove() const {
  const QRect mine(mapTo(window(), QPoint(0, 0)), size());
  for (const QWidget* level = this; level != window() && level->parentWidget(); level = level->parentWidget()) {
    const QWidget* parent = level->parentWidget();
    const auto siblings = parent->children();
    for (auto i = siblings.indexOf(level) + 1; i < siblings.size(); ++i) {
      auto* sibling = qobject_cast<QWidget*>(siblings[i]);
      if (!sibling || sibling->isWindow() || !sibling->isVisible()) continue;
      if (QRect(sibling->mapTo(window(), QPoint(0, 0)), sibling->size()).intersects(mine)) return true;
    }
  }
  return false;
}

void AgentOrb::nextFrame() {
  setOpaque(!isWindow() && !coveredFromAbove());
  update();
}

void AgentOrb::setOpaque(bool opaque) {
  if (!opaque) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    ground_.reset();
    return;
  }
  QWidget* top = window();
  const QPoint inWindow = mapTo(top, QPoint(0, 0));
  const qint64 paletteKey = top->palette().cacheKey() ^ (palette().cacheKey() << 1);
  if (ground_ && ground_->inWindow == inWindow && ground_->windowSize == top->size() && ground_->palette == paletteKey &&
      ground_->pixels.devicePixelRatio() == devicePixelRatioF()) {
    return;
  }
  // The window drawn under the orb, the orb itself left out.
  QImage pixels(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  pixels.setDevicePixelRatio(devicePixelRatioF());
  pixels.fill(Qt::transparent);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  capturing_ = true;
  top->render(&pixels, QPoint(), QRegion(QRect(inWindow, size())), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  capturing_ = false;
  ground_ = std::make_unique<Ground>(Ground{inWindow, top->size(), paletteKey, std::move(pixels)});
  ++grounds_;
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

AgentOrb::Layers& AgentOrb::layersFor(const AgentOrbFrame& current, qreal ratio) {
  const bool moving = AgentOrbFrame::animates(status_, reduceMotion_);
  // A still orb's picture is of its status; a moving orb's layers are of its
  // look, whatever its speed, and kept for each look it has had, so a status
  // that comes and goes does not draw and blur them again.
  auto same = [&](const Layers& layers) {
    if (layers.ratio != ratio || layers.still.isNull() != moving) return false;
    if (!moving) return layers.status == status_;
    const auto& a = layers.style;
    const auto& b = current.style;
    return a.haloCyanOpacity == b.haloCyanOpacity && a.coreWhiteOpacity == b.coreWhiteOpacity && a.blur == b.blur;
  };
  for (auto& layers : looks_)
    if (same(*layers)) return *layers;
  if (!moving) std::erase_if(looks_, [](const auto& layers) { return !layers->still.isNull(); });
  auto layers = std::make_unique<Layers>(Layers{current.style, status_, ratio});
  if (!moving) {
    layers->still = wholeOrb(current, ratio);
  } else {
    AgentOrbFrame plain = current;
    plain.showsStopSymbol = false;
    layers->core = core(plain, ratio);
    blurImage(layers->core, current.style.blur);
    fadeTowardsTheEdge(layers->core);
    layers->coreArea = inkedArea(layers->core);
    for (int step = 0; step < kHaloSteps; ++step) {
      AgentOrbFrame scaled = plain;
      scaled.haloScale = kHaloLeast + step * kHaloStep;
      QImage& halo = layers->halos[step];
      halo = ::nurlo::ui::halo(scaled, ratio);
      blurImage(halo, current.style.blur);
      fadeTowardsTheEdge(halo);
      layers->haloAreas[step] = inkedArea(halo);
    }
    layers->strands = std::make_unique<StrandRaster>(ratio, current.style.blur);
    layers->frame = transparentLayer(ratio);
  }
  looks_.push_back(std::move(layers));
  return *looks_.back();
}

void AgentOrb::paintEvent(QPaintEvent*) {
  if (capturing_) return;
  const AgentOrbFrame current = frame();
  const qreal ratio = devicePixelRatioF();
  Layers& layers = layersFor(current, ratio);
  QPainter painter(this);
  const QPointF origin((width() - kSide) / 2, (height() - kSide) / 2);
  const QImage* beneath = testAttribute(Qt::WA_OpaquePaintEvent) && ground_ ? &ground_->pixels : nullptr;
  if (!layers.still.isNull()) {
    if (beneath) painter.drawImage(QPointF(0, 0), *beneath);
    painter.setOpacity(current.style.opacity);
    painter.drawImage(origin, layers.still);
    return;
  }
  const int step = haloStep(current.haloScale);
  const auto opacity = static_cast<float>(current.style.opacity);
  const QImage& halo = layers.halos[step];
  // The frame is put together in one picture and drawn in one go: the
  // ground with the halo over it, when the orb is opaque, is kept too.
  QImage& picture = layers.frame;
  const bool whole = beneath && origin.isNull() && beneath->size() == picture.size();
  if (whole) {
    if (layers.groundDrawn != grounds_) {
      layers.grounded = {};
      layers.groundDrawn = grounds_;
    }
    QImage& grounded = layers.grounded[step];
    if (grounded.isNull()) {
      grounded = beneath->copy();
      layOver(grounded, halo, layers.haloAreas[step], opacity);
    }
    std::memcpy(picture.bits(), grounded.constBits(), static_cast<size_t>(picture.sizeInBytes()));
  } else {
    picture.fill(Qt::transparent);
    layOver(picture, halo, layers.haloAreas[step], opacity);
  }
  layers.strands->draw(picture, current, opacity);
  layOver(picture, layers.core, layers.coreArea, opacity);
  if (beneath && !whole) painter.drawImage(QPointF(0, 0), *beneath);
  painter.drawImage(origin, picture);
}

}  // namespace nurlo::ui
