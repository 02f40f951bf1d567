// PNG bytes from an image and back, with libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/image.h"

namespace nurlo::PngCodec {

// Pixels read in place, one row after another, `stride` bytes apart.
struct PixelRows {
  enum class Layout {
    rgba,        // bytes R, G, B, A; straight alpha
    nativeArgb,  // Cairo's premultiplied 32-bit ARGB in the machine's byte order
    nativeXrgb,  // Cairo's 32-bit RGB: the same, the top byte unused
  };
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;
  Layout layout = Layout::rgba;
};

// How the rows are compressed: the deflate level and strategy (zlib's
// numbers) and the one filter every row gets (libpng's PNG_FILTER_* bits).
// The defaults suit screen content, wide flat areas and sharp text: flat
// runs repeat as they are, and filtering would only turn the edges of text
// into noise; level 4 is the lightest to keep a flat desktop as small as
// before, and choosing one filter spares trying five on every row.
struct Settings {
  int level = 4;
  int strategy = 0;
  int filter = 0x08;  // none
};

// Straight RGBA, 8 bits per component; an image that is opaque throughout is
// written without its alpha, which decodes to the same pixels. None when the
// image is empty or libpng fails.
std::optional<std::vector<uint8_t>> encode(const Image& image, const Settings& settings = {});

// The same, written straight from the rows. Premultiplied ARGB is taken only
// when every pixel is opaque (where it equals straight colour); with any
// other pixel the answer is none and the caller converts first.
std::optional<std::vector<uint8_t>> encode(const PixelRows& rows, const Settings& settings = {});

// Any PNG libpng reads, as straight RGBA; none for bytes that are not one.
std::optional<Image> decode(std::span<const uint8_t> bytes);

}  // namespace nurlo::PngCodec
