/*
 * Blurs an image in place with running averages. blurImage scales the radius to device pixels,
 * boxWidths splits that spread into three odd widths, and for each width boxLine runs over the
 * rows, then the columns. One scratch buffer serves all the passes.
 */
#include "ui/widgets/image_blur.h"

#include <QImage>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace nurlo::ui {

namespace {

// Widths of three boxes whose repeated average approaches a Gaussian of
// standard deviation `sigma`.
std::array<int, 3> boxWidths(double sigma) {
  const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int lower = static_cast<int>(std::floor(ideal));
  // Odd widths centre a box on its pixel. Sigma 2 gives ideal 4.12, so lower 3 and upper 5; m is
  // 1.5, rounded to 2, and the widths are 3, 3, 5.
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = (12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4);
  const int lowerCount = static_cast<int>(std::lround(m));
  std::array<int, 3> widths{};
  for (int i = 0; i < 3; ++i) widths[i] = i < lowerCount ? lower : upper;
  return widths;
}

// One box pass over `count` pixels `stride` apart, each four channels.
void boxLine(uint32_t* line, int count, int stride, int radius, std::vector<uint32_t>& scratch) {
  if (radius <= 0) return;
  scratch.resize(count);
  // The line is overwritten as the window slides, but a pixel leaving the sum must be subtracted
  // at its old value.
  for (int i = 0; i < count; ++i) scratch[i] = line[i * stride];
  const int width = 2 * radius + 1;
  std::array<int64_t, 4> sum{};
  auto add = [&](int index, int sign) {
    if (index < 0 || index >= count) return;
    const uint32_t pixel = scratch[index];
    for (int c = 0; c < 4; ++c) sum[c] += sign * static_cast<int64_t>((pixel >> (8 * c)) & 0xFF);
  };
  for (int i = -radius; i <= radius; ++i) add(i, 1);
  for (int i = 0; i < count; ++i) {
    uint32_t out = 0;
    // Dividing by the full width even where the window overhangs an end makes edges fade: a lone
    // 255 under width 3 gives (255 + 1) / 3 = 85.
    for (int c = 0; c < 4; ++c) out |= static_cast<uint32_t>((sum[c] + width / 2) / width) << (8 * c);
    line[i * stride] = out;
    add(i - radius, -1);
    add(i + radius + 1, 1);
  }
}

}  // namespace

void blurImage(QImage& image, double radius) {
  const double sigma = radius * image.devicePixelRatio();
  if (sigma < 0.5 || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  const int w = image.width();
  const int h = image.height();
  const int stride = static_cast<int>(image.bytesPerLine() / 4);
  // bits() detaches shared pixel data, so other copies of the image stay unblurred; it must follow
  // the conversion, which replaces the buffer.
  auto* pixels = reinterpret_cast<uint32_t*>(image.bits());
  std::vector<uint32_t> scratch;
  for (const int width : boxWidths(sigma)) {
    const int r = (width - 1) / 2;
    for (int y = 0; y < h; ++y) boxLine(pixels + y * stride, w, 1, r, scratch);
    for (int x = 0; x < w; ++x) boxLine(pixels + x, h, stride, r, scratch);
  }
}

}  // namespace nurlo::ui
