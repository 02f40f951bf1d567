// Draws the simulated desktop into an RGBA image with Cairo: windows back to
// front, their elements, titles and values as real text in a real font.
// Cairo is loaded on the first drawing, not at start-up.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/image.h"
#include "platform/simulated/desktop_model.h"

namespace nurlo::Compositor {

struct Scope {
  Rect region;         // the part of the desktop drawn, in points
  int pixelWidth = 0;  // the image's size; the region's size in points when 0
  int pixelHeight = 0;
  std::function<bool(pid_t)> includes;        // which applications' windows are drawn
  std::optional<NodeId> onlyWindow;           // one window alone, without the desktop behind it
  // A straight-RGBA layer painted over everything, one pixel a point, with
  // its top-left corner at the global point.
  struct Layer {
    const Image* pixels = nullptr;
    Point origin;
  };
  std::optional<Layer> overlay;
};

// Fails, saying why, when Cairo cannot be loaded.
std::expected<Image, std::string> render(const DesktopModel& model, const Scope& scope);

}  // namespace nurlo::Compositor
