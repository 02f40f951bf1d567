// PNG bytes from an image and back: written through zlib, read with libpng.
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

// How the rows are compressed. Screens are mostly rows that repeat the one
// above (flat backgrounds, window bodies) between rows of text and edges.
// A repeated row is filtered "up", which makes it all zeros, and deflated as
// runs, which costs next to nothing; the other rows are deflated at `level`
// and `strategy` (zlib's numbers) after the PNG `filter` (0 none, 1 sub,
// 2 up, 3 average, 4 Paeth). Level 1 unfiltered is the fastest choice that
// keeps screens no larger than zlib's default level with every filter
// tried made them: text repeats as whole glyphs, which filters only blur.
// `memoryLevel` is zlib's memLevel: its match table is rewritten every
// time the window slides on, and for screens a small one costs less time
// than the few matches a larger one finds are worth.
struct Settings {
  int level = 1;
  int strategy = 0;
  int filter = 0;
  bool repeatsAsRuns = true;  // false: repeated rows go like any other
  int memoryLevel = 5;
};

// Straight RGBA, 8 bits per component; an image that is opaque throughout is
// written without its alpha, which decodes to the same pixels. None when the
// image is empty or zlib cannot be loaded.
std::optional<std::vector<uint8_t>> encode(const Image& image, const Settings& settings = {});

// The same, written straight from the rows. Premultiplied ARGB is taken only
// when every pixel is opaque (where it equals straight colour); with any
// other pixel the answer is none and the caller converts first.
std::optional<std::vector<uint8_t>> encode(const PixelRows& rows, const Settings& settings = {});

// Any PNG libpng reads, as straight RGBA; none for bytes that are not one.
std::optional<Image> decode(std::span<const uint8_t> bytes);

}  // namespace nurlo::PngCodec
