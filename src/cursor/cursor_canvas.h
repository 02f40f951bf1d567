// What the agent cursor's layer shows, and its drawing: the fading trail of
// smaller arrows, the click ripples, the arrow itself and the caption pill.
// Coordinates are the layer's: points, origin at its top-left corner.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cursor/cursor_art.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace nurlo {

struct TrailSample {
  Point point;
  double time = 0;  // media time
  bool operator==(const TrailSample&) const = default;
};

struct Ripple {
  Point center;
  double start = 0;  // media time
  bool operator==(const Ripple&) const = default;
};

struct CursorCanvas {
  Size size;
  Point cursorPoint;
  std::vector<TrailSample> trail;
  std::vector<Ripple> ripples;
  double cursorScale = 1;
  double glow = 0;   // 0 … 1
  double press = 0;  // 0 … 1
  CursorArt::Colour trailTint = CursorArt::violet;
  std::optional<std::string> label;
  double labelWidth = 0;
  double labelAlpha = 0;  // 0 … 1

  // A ripple lives this long, in seconds.
  static constexpr double kRippleLife = 0.55;

  // The region the current state draws into.
  Rect activeRect() const;

  // The opacity of trail sample `index` (0 the oldest) of `count`; samples
  // below 0.012 are not drawn.
  static double trailAlpha(size_t index, size_t count);
  static bool trailSampleDrawn(size_t index, size_t count);
  // A ripple's outer radius `age` seconds after it started.
  static double rippleRadius(double age);
  // Where the caption's pill lies, beside the arrow: to its right unless that
  // would pass the layer's right edge. None without a label.
  std::optional<Rect> captionPill() const;

  // The scene within `region` (whole points) at media time `now`, as
  // straight RGBA, one pixel a point; transparent where nothing is drawn.
  Image render(Rect region, double now) const;
  // The same into `out`, reusing its memory: frames are drawn 60 times a
  // second, and fresh buffers each time cost more than the drawing.
  void render(Rect region, double now, Image& out) const;
};

}  // namespace nurlo
