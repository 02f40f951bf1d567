// A picture of the desktop with every visible interactive element of one
// window outlined and labelled with its element id, and a legend listing the
// same elements with their centres, so a client can act on ids instead of
// measuring pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace nurlo {

struct AnnotatedCapture {
  std::vector<uint8_t> png;
  std::string legend;
};

// The window (or element) with this id, or the frontmost application's
// focused window when no id is given. None when there is no such window or
// no desktop image (no screen-recording permission).
std::optional<AnnotatedCapture> annotatedScreenshot(std::optional<int64_t> windowId);

// The rectangle enclosing every active display, in global points.
Rect displayUnionBounds();

}  // namespace nurlo
