// PNG bytes from an image and back, with libpng.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/image.h"

namespace nurlo::PngCodec {

// Straight RGBA, 8 bits per component; none when the image is empty or
// libpng fails.
std::optional<std::vector<uint8_t>> encode(const Image& image);

// Any PNG libpng reads, as straight RGBA; none for bytes that are not one.
std::optional<Image> decode(std::span<const uint8_t> bytes);

}  // namespace nurlo::PngCodec
