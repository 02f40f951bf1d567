/*
 * Animates the agent's drawn cursor on an overlay layer spanning the displays. A path, a press or
 * a caption changes the state and reveals the layer; a timer re-armed after each frame then
 * advances travel, trail, ripples, pulse and caption, and repaints the area they touch. Positions
 * are kept in global points and turned into layer points for the canvas, so the layer's frame must
 * be brought up to date first. No lock guards this state: agent_cursor.cc calls in through the
 * main queue, and the timer callbacks must run on that same thread.
 */
#include "cursor/agent_cursor_overlay.h"

#include <algorithm>
#include <cmath>

#include "support/unicode_text.h"

namespace nurlo {
namespace {

constexpr Rect kNoScreenArea{{0, 0}, {1440, 900}};

Rect unite(Rect a, Rect b) {
  const double minX = std::min(a.minX(), b.minX()), minY = std::min(a.minY(), b.minY());
  const double maxX = std::max(a.maxX(), b.maxX()), maxY = std::max(a.maxY(), b.maxY());
  return {{minX, minY}, {maxX - minX, maxY - minY}};
}

}  // namespace

AgentCursorOverlay& AgentCursorOverlay::shared() {
  static AgentCursorOverlay* overlay = new AgentCursorOverlay([]() -> Platform& { return nurlo::platform(); });
  return *overlay;
}

// The timers hold self_ weakly and lock it before use: once the overlay is gone, a late callback
// finds nothing and returns.
AgentCursorOverlay::AgentCursorOverlay(std::function<Platform&()> platform)
    : platform_(std::move(platform)), self_(std::make_shared<AgentCursorOverlay*>(this)) {}

AgentCursorOverlay::~AgentCursorOverlay() {
  FrameClock& clock = surface().frameClock();
  if (frameScheduled_) clock.cancel(frameToken_);
  if (idleHide_) clock.cancel(*idleHide_);
}

Rect AgentCursorOverlay::canvasFrame() {
  const auto displays = platform().displays().activeDisplays();
  if (displays.empty()) return {};
  // Starts from a real display, as an empty rectangle would pull the origin in: displays at x 100
  // to 200 and 200 to 300 give 100 to 300, not 0 to 300.
  Rect all = displays.front().frame;
  for (const Display& display : displays) all = unite(all, display.frame);
  return all;
}

// The layer's frame is kept in the same top-left global points as the
// displays, so a point only moves by the layer's corner.
Point AgentCursorOverlay::viewPoint(Point global) {
  const Rect frame = surface().frame();
  return {global.x - frame.minX(), global.y - frame.minY()};
}

Point AgentCursorOverlay::restingPoint() {
  const auto displays = platform().displays().activeDisplays();
  Rect frame = kNoScreenArea;
  auto main = std::ranges::find_if(displays, [](const Display& d) { return d.main; });
  if (main != displays.end()) {
    frame = main->frame;
  } else if (!displays.empty()) {
    frame = displays.front().frame;
  }
  return {frame.minX() + frame.size.width / 2, frame.size.height / 2};
}

void AgentCursorOverlay::ensureWindow() {
  const Rect frame = canvasFrame();
  // Follows displays being added, removed or rearranged.
  if (!created_ || surface().frame() != frame) surface().setFrame(frame);
  created_ = true;
  canvas_.size = frame.size;
}

void AgentCursorOverlay::reveal() {
  ensureWindow();
  OverlaySurface& layer = surface();
  // A layer part-way through its fade counts as hidden, and the idle breathing starts its cycle
  // afresh; one fully shown keeps its rhythm.
  if (layer.alpha() < 1 || !layer.visible()) {
    layer.show();
    appearedAt_ = now();
  }
  scheduleIdleHide();
}

void AgentCursorOverlay::scheduleIdleHide() {
  FrameClock& clock = surface().frameClock();
  if (idleHide_) clock.cancel(*idleHide_);
  idleHide_ = clock.after(kIdleHide, [weak = std::weak_ptr(self_)] {
    auto self = weak.lock();
    if (!self) return;
    (*self)->idleHide_.reset();
    // Nothing else is reset: the cursor reappears where it was left.
    (*self)->surface().fadeOut(kHideFade);
  });
}

void AgentCursorOverlay::follow(const HumanPath& path, MarkerKind kind) {
  reveal();
  // The end at once, though the path may only be starting: each frame then overwrites it with the
  // point reached.
  position_ = path.end;
  if (std::hypot(path.end.x - path.start.x, path.end.y - path.start.y) <= kSnapDistance) {
    path_.reset();
    pendingClick_ = false;
    canvas_.cursorPoint = viewPoint(path.end);
    canvas_.trail.clear();
    if (kind == MarkerKind::click) emitClick(path.end);
    invalidate();
  } else {
    path_ = path;
    pathStart_ = now();
    // Replaces what a path still under way had pending: the new path alone decides whether arrival
    // ripples.
    pendingClick_ = kind == MarkerKind::click;
    canvas_.trail.clear();
  }
  startFrames();
}

void AgentCursorOverlay::emitClick(Point at) {
  if (!created_) return;
  const double t = now();
  canvas_.ripples.push_back({viewPoint(at), t});
  pressStart_ = t;
}

void AgentCursorOverlay::pressAgain(Point at) {
  reveal();
  if (!position_) position_ = at;
  canvas_.cursorPoint = viewPoint(*position_);
  emitClick(at);
  startFrames();
}

void AgentCursorOverlay::startFrames() {
  // At most one frame is pending. The callback clears the flag before tick, or tick's own call
  // here would schedule nothing and the loop would stop.
  if (frameScheduled_) return;
  frameScheduled_ = true;
  frameToken_ = surface().frameClock().after(kFrameInterval, [weak = std::weak_ptr(self_)] {
    auto self = weak.lock();
    if (!self) return;
    (*self)->frameScheduled_ = false;
    (*self)->tick();
  });
}

void AgentCursorOverlay::tick() {
  if (!created_ || !surface().visible()) return;  // the loop rests while hidden
  const double t = now();
  bool moving = false;

  if (path_) {
    const double total = path_->totalDuration();
    const double elapsed = t - pathStart_;
    // Held at the total, so a late frame asks for the end and not for a time past it.
    const Point p = path_->pointAt(std::min(elapsed, total));
    position_ = p;
    canvas_.cursorPoint = viewPoint(p);
    canvas_.trail.push_back({canvas_.cursorPoint, t});
    if (elapsed >= total) {
      const Point end = path_->end;
      path_.reset();
      if (pendingClick_) {
        pendingClick_ = false;
        emitClick(end);
      }
    } else {
      moving = true;
    }
  }

  std::erase_if(canvas_.trail, [&](const TrailSample& s) { return s.time < t - kTrailWindow; });
  bool active = moving || !canvas_.trail.empty();
  std::erase_if(canvas_.ripples, [&](const Ripple& r) { return t - r.start > CursorCanvas::kRippleLife; });
  active = active || !canvas_.ripples.empty();

  double scale = 1, press = 0, glow = canvas_.glow;
  bool pulsing = false;
  if (pressStart_) {
    // The part of the pulse gone by. At 0 the scale is 0.84 and press is 1; the cosine turns
    // negative at about 0.23, taking the scale past 1, and press is 0 from about 0.42.
    const double h = (t - *pressStart_) / kPressPulse;
    if (h < 1) {
      // A quick squeeze and a damped spring back, with a short white flash.
      scale = 1 - 0.16 * std::cos(2.2 * M_PI * h) * std::exp(-3.4 * h);
      press = std::max(0.0, 1 - 2.4 * h);
      glow = std::min(glow + 0.18, 1.0);
      pulsing = true;
    } else {
      pressStart_.reset();
    }
  }
  // A pulse has already raised the glow this frame; ramping again would double the step. From
  // 0.40, the brightest of idling, steps of 0.18 reach 1 in four frames.
  if (!pulsing) {
    if (active) {
      glow = std::min(glow + 0.18, 1.0);
    } else {
      // Idle breathing, a period of 2.6 seconds.
      const double s = std::sin(2 * M_PI * (t - appearedAt_) / 2.6);
      // With s between -1 and 1, the scale runs from 0.965 to 1.035 and the glow from 0.18 to
      // 0.40.
      scale = 1 + 0.035 * s;
      glow = 0.18 + 0.22 * (s + 1) / 2;
    }
  }

  if (statusSetAt_) {
    if (auto alpha = captionAlpha(t - *statusSetAt_)) {
      canvas_.labelAlpha = *alpha;
    } else {
      canvas_.label.reset();
      canvas_.labelWidth = 0;
      canvas_.labelAlpha = 0;
      // Forgotten too, so that the same caption given later counts as new and gets its label back.
      statusText_.reset();
      statusSetAt_.reset();
      surface().setCaption(std::nullopt);
    }
  }

  canvas_.cursorScale = scale;
  canvas_.press = press;
  canvas_.glow = glow;
  invalidate();
  // Scheduled even when nothing moves, as the idle breathing needs frames until the layer is
  // hidden.
  startFrames();
}

// Opacity by age: it rises over the fade-in, which is part of the hold, stays at 1, then falls
// evenly, to 0.5 half-way through the fade. None means the caption is over and can be cleared.
std::optional<double> AgentCursorOverlay::captionAlpha(double age) {
  if (age >= kStatusHold + kStatusFade) return std::nullopt;
  if (age <= kStatusHold) return std::min(std::max(age, 0.0) / kStatusFadeIn, 1.0);
  return 1 - (age - kStatusHold) / kStatusFade;
}

void AgentCursorOverlay::invalidate() {
  if (!created_) return;
  const Rect dirty = canvas_.activeRect();
  // Takes in what the last repaint covered, so that a cursor that moved on leaves no stale picture
  // behind.
  Rect region = unite(dirty, lastDirty_.size.width > 0 ? lastDirty_ : dirty);
  lastDirty_ = dirty;
  // Grown by 2 points, out to whole points, and kept on the layer.
  const double minX = std::max(0.0, std::floor(region.minX() - 2));
  const double minY = std::max(0.0, std::floor(region.minY() - 2));
  const double maxX = std::min(canvas_.size.width, std::ceil(region.maxX() + 2));
  const double maxY = std::min(canvas_.size.height, std::ceil(region.maxY() + 2));
  if (maxX <= minX || maxY <= minY) return;
  region = {{minX, minY}, {maxX - minX, maxY - minY}};
  canvas_.render(region, now(), frame_);
  surface().present(frame_, region.origin);
}

void AgentCursorOverlay::setStatus(const std::optional<std::string>& text) {
  const std::string trimmed = text ? UnicodeText::trimmed(*text) : std::string();
  if (trimmed.empty()) {
    statusText_.reset();
    statusSetAt_.reset();
    if (created_) {
      canvas_.label.reset();
      canvas_.labelWidth = 0;
      surface().setCaption(std::nullopt);
      invalidate();
    }
    return;
  }
  statusSetAt_ = now();
  reveal();
  if (trimmed == statusText_) {
    // The timing restarts; the label stays as it is.
    startFrames();
    return;
  }
  statusText_ = trimmed;
  canvas_.label = trimmed;
  canvas_.labelWidth = std::ceil(CursorArt::labelTextWidth(trimmed)) + 20;
  surface().setCaption(trimmed);
  if (!position_) {
    position_ = restingPoint();
    canvas_.cursorPoint = viewPoint(*position_);
  }
  invalidate();
  startFrames();
}

}  // namespace nurlo
