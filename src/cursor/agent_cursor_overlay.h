// The drawn agent cursor on its layer over every display: it glides along
// human paths, leaves a short fading trail, ripples and pulses on a click,
// breathes while idle, carries a caption that fades in and out, and hides 12
// seconds after the last marker or caption. It draws only the region that
// changed, at 60 frames a second while the layer is shown, paced by the
// layer's frame clock. Touched only from the thread that runs that clock's
// tasks (the main thread in a worker).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cursor/agent_cursor.h"
#include "cursor/cursor_canvas.h"
#include "input/human_path.h"
#include "platform/platform.h"

namespace nurlo {

class AgentCursorOverlay {
 public:
  static constexpr double kTrailWindow = 0.26;
  static constexpr double kFrameInterval = 1.0 / 60;
  static constexpr double kStatusHold = 3.2;
  static constexpr double kStatusFade = 0.55;
  static constexpr double kStatusFadeIn = 0.18;
  static constexpr double kPressPulse = 0.34;
  static constexpr double kIdleHide = 12;
  static constexpr double kHideFade = 0.5;
  // A path whose ends are this close is not travelled: the cursor snaps.
  static constexpr double kSnapDistance = 2;

  // The process's overlay, drawn on the current platform's layer.
  static AgentCursorOverlay& shared();

  explicit AgentCursorOverlay(std::function<Platform&()> platform);
  ~AgentCursorOverlay();
  AgentCursorOverlay(const AgentCursorOverlay&) = delete;
  AgentCursorOverlay& operator=(const AgentCursorOverlay&) = delete;

  // Starts the drawn cursor along the path; a click ripples when it arrives.
  void follow(const HumanPath& path, MarkerKind kind);
  // Shows the trimmed caption, restarting its timing; blank or none clears it.
  void setStatus(const std::optional<std::string>& text);
  // Makes sure the layer exists and is shown, and pushes the idle hide back.
  void reveal();
  // A ripple at the global point and a press pulse.
  void emitClick(Point at);
  // A further press of a click at the point: shown, with a ripple, where the
  // drawn cursor is (or at the point when it has never been placed).
  void pressAgain(Point at);
  // Queues the next frame unless one is queued.
  void startFrames();

  // A caption's opacity `age` seconds after it was set: a fade-in, a hold and
  // a fade-out; none once it is gone.
  static std::optional<double> captionAlpha(double age);

  // Where the drawn cursor is, in global points; none before it is placed.
  std::optional<Point> position() const { return position_; }
  const CursorCanvas& canvas() const { return canvas_; }
  std::optional<std::string> statusText() const { return statusText_; }

 private:
  Platform& platform() { return platform_(); }
  OverlaySurface& surface() { return platform().overlay(); }
  double now() { return surface().frameClock().mediaTime(); }
  void ensureWindow();
  void scheduleIdleHide();
  void tick();
  void invalidate();
  Rect canvasFrame();
  Point viewPoint(Point global);
  Point restingPoint();

  std::function<Platform&()> platform_;
  // Queued tasks hold this weakly, so they do nothing once the overlay is gone.
  std::shared_ptr<AgentCursorOverlay*> self_;
  bool created_ = false;
  CursorCanvas canvas_;
  Image frame_;  // reused from frame to frame
  std::optional<Point> position_;
  std::optional<HumanPath> path_;
  double pathStart_ = 0;
  bool pendingClick_ = false;
  std::optional<double> pressStart_;
  bool frameScheduled_ = false;
  FrameClock::Token frameToken_ = 0;
  Rect lastDirty_;
  std::optional<FrameClock::Token> idleHide_;
  double appearedAt_ = 0;
  std::optional<double> statusSetAt_;
  std::optional<std::string> statusText_;
};

}  // namespace nurlo
