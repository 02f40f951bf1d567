// Cutting and shrinking captured images.
#pragma once

#include <optional>

#include "platform/geometry.h"
#include "platform/image.h"

namespace nurlo::ImageOps {

// The part of the image inside the rectangle (pixels, origin top-left),
// edges rounded outward to whole pixels; none when they do not overlap.
std::optional<Image> crop(const Image& image, const Rect& rectangle);

// The image drawn into width × height pixels, each output pixel the average
// of the source pixels it covers (a medium-quality reduction).
Image scaled(const Image& image, int width, int height);

}  // namespace nurlo::ImageOps
