/*
 * Cuts a rectangle out of an RGBA image and resamples an image to a given size. Both build a new,
 * tightly packed image of four bytes a pixel and leave the source alone. Pixel offsets are worked
 * out in size_t, so large images do not overflow int.
 */
#include "observation/image_ops.h"

#include <algorithm>
#include <cmath>

namespace nurlo::ImageOps {

std::optional<Image> crop(const Image& image, const Rect& rectangle) {
  // Rounding outward keeps pixels that are only partly covered: x 10.4 with width 5.2 ends at
  // 15.6, so columns 10 to 15 are kept, six in all. The clamps hold the result inside the image.
  const double left = std::max(0.0, std::floor(rectangle.minX()));
  const double top = std::max(0.0, std::floor(rectangle.minY()));
  const double right = std::min<double>(image.width, std::ceil(rectangle.maxX()));
  const double bottom = std::min<double>(image.height, std::ceil(rectangle.maxY()));
  // A rectangle starting at x 300 in an image 200 wide gives left 300 and right 200, and so ends
  // here, before a negative size could be computed.
  if (!(right > left && bottom > top)) return std::nullopt;
  Image out;
  out.width = static_cast<int>(right - left);
  out.height = static_cast<int>(bottom - top);
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    const size_t from = ((static_cast<size_t>(top) + y) * image.width + static_cast<size_t>(left)) * 4;
    std::copy_n(&image.rgba[from], static_cast<size_t>(out.width) * 4, &out.rgba[static_cast<size_t>(y) * out.width * 4]);
  }
  return out;
}

Image scaled(const Image& image, int width, int height) {
  Image out;
  // A source without pixels or a target without area gives an empty image, which callers must
  // check for.
  if (image.empty() || width <= 0 || height <= 0) return out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  const double sx = static_cast<double>(image.width) / width;
  const double sy = static_cast<double>(image.height) / height;
  for (int y = 0; y < height; ++y) {
    const int y0 = std::min(image.height - 1, static_cast<int>(y * sy));
    // Each output row covers the source rows y0 up to but not including y1, with partly covered
    // rows counted whole. Reducing 5 to 2 gives a step of 2.5: the first output takes 0, 1 and 2,
    // the second 2, 3 and 4. When enlarging, y0 + 1 keeps at least one row, so the averages never
    // divide by a zero count.
    const int y1 = std::max(y0 + 1, std::min(image.height, static_cast<int>(std::ceil((y + 1) * sy))));
    for (int x = 0; x < width; ++x) {
      const int x0 = std::min(image.width - 1, static_cast<int>(x * sx));
      const int x1 = std::max(x0 + 1, std::min(image.width, static_cast<int>(std::ceil((x + 1) * sx))));
      // Averaged premultiplied, so transparent pixels lend no colour.
      double sum[4] = {0, 0, 0, 0};
      for (int v = y0; v < y1; ++v)
        for (int u = x0; u < x1; ++u) {
          const uint8_t* p = &image.rgba[(static_cast<size_t>(v) * image.width + u) * 4];
          const double a = p[3];
          sum[0] += p[0] * a;
          sum[1] += p[1] * a;
          sum[2] += p[2] * a;
          sum[3] += a;
        }
      const double count = static_cast<double>(x1 - x0) * (y1 - y0);
      uint8_t* q = &out.rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Colour is divided by the summed alpha, but alpha by the pixel count. An opaque red of 200
      // beside a fully transparent pixel stays 200, with alpha 127.5 rounded to 128. If every
      // covered pixel is transparent the colour is 0.
      for (int c = 0; c < 3; ++c)
        q[c] = sum[3] > 0 ? static_cast<uint8_t>(std::clamp(std::lround(sum[c] / sum[3]), 0L, 255L)) : 0;
      q[3] = static_cast<uint8_t>(std::clamp(std::lround(sum[3] / count), 0L, 255L));
    }
  }
  return out;
}

}  // namespace nurlo::ImageOps
