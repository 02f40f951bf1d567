// A transparent layer over every display that the agent cursor draws into:
// above ordinary windows on every desktop space, never taking focus, and
// letting every mouse event through to the windows beneath. Its coordinates
// are points with the origin at the layer's top-left corner.
#pragma once

#include <optional>
#include <string>

#include "platform/frame_clock.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace nurlo {

class OverlaySurface {
 public:
  virtual ~OverlaySurface() = default;

  // Where the layer lies, in global points; the zero rectangle until set.
  // Setting it makes the layer (hidden) the first time, and fits it after.
  virtual Rect frame() = 0;
  virtual void setFrame(Rect frame) = 0;

  // Ordered in and not yet faded out.
  virtual bool visible() = 0;
  virtual double alpha() = 0;
  // Fully opaque at once and in front, whichever application is active.
  virtual void show() = 0;
  // Fades to transparent over `seconds`, then orders the layer out.
  virtual void fadeOut(double seconds) = 0;

  // Replaces the layer's pixels from `origin` on with `pixels`, one pixel a
  // point; what falls outside the layer is dropped.
  virtual void present(const Image& pixels, Point origin) = 0;

  // The caption the drawn cursor carries, none when it has none: the text a
  // screen reader names for the layer.
  virtual void setCaption(const std::optional<std::string>& caption) = 0;

  // Paces the layer's frames.
  virtual FrameClock& frameClock() = 0;
};

}  // namespace nurlo
