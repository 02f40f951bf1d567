// JPEG bytes from an image, with libjpeg-turbo.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/image.h"

namespace nurlo::JpegEncoder {

// `quality` from 0 to 1; alpha is dropped (JPEG has none). None when the
// image is empty or the encoder fails.
std::optional<std::vector<uint8_t>> encode(const Image& image, double quality);

}  // namespace nurlo::JpegEncoder
