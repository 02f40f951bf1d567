/*
 * Renders one region of the cursor layer into a straight-alpha RGBA image and works out which
 * region the current state touches. Painting reads the canvas without changing it: trail, ripples,
 * arrow and caption go in that order into a Cairo buffer, which is then converted pixel by pixel.
 * Trail opacity, ripple size and caption placement come from small functions that depend on their
 * arguments or the canvas fields alone. The touched region is built from fixed reaches around each
 * element, so drawing anything larger means raising those too.
 */
#include "cursor/cursor_canvas.h"

#include "support/cairo_library.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace nurlo {
namespace {

// Only called once Cairo is known to be loaded.
const CairoLibrary& lib() { return *CairoLibrary::shared(); }

constexpr double kCaptionRight = 43.35;  // 25.5 arrow units right of the tip
constexpr double kCaptionTop = 40.8;     // 24 arrow units below the tip
constexpr double kCaptionHeight = 21;
constexpr double kCaptionGap = 6;
constexpr double kEdgeMargin = 10;

Rect unite(Rect a, Rect b) {
  const double minX = std::min(a.minX(), b.minX()), minY = std::min(a.minY(), b.minY());
  const double maxX = std::max(a.maxX(), b.maxX()), maxY = std::max(a.maxY(), b.maxY());
  return {{minX, minY}, {maxX - minX, maxY - minY}};
}

Rect around(Point centre, double halfWidth, double halfHeight) {
  return {{centre.x - halfWidth, centre.y - halfHeight}, {2 * halfWidth, 2 * halfHeight}};
}

void setColour(cairo_t* cr, CursorArt::Colour c, double alpha) { lib().set_source_rgba(cr, c.red, c.green, c.blue, alpha); }

void circle(cairo_t* cr, double radius) {
  // Without a new sub-path, the arc would be joined by a line to any current point left on the
  // context.
  lib().new_sub_path(cr);
  lib().arc(cr, 0, 0, radius, 0, 2 * M_PI);
}

// Four corner arcs, clockwise from the top right, which Cairo joins with straight edges. The
// radius must not exceed half the shorter side; the caption uses exactly half its height, giving
// round ends.
void roundedRect(cairo_t* cr, Rect r, double radius) {
  lib().new_sub_path(cr);
  lib().arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
  lib().arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
  lib().arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
  lib().arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
  lib().close_path(cr);
}

void drawTrail(cairo_t* cr, const CursorCanvas& canvas) {
  const size_t n = canvas.trail.size();
  if (n < 2) return;
  for (size_t i = 0; i < n; ++i) {
    if (!CursorCanvas::trailSampleDrawn(i, n)) continue;
    // Grows from 1/n to 1 along the trail, so later samples are larger and stronger. With four
    // samples the first is drawn at scale 0.715 and the last at full size.
    const double g = static_cast<double>(i + 1) / static_cast<double>(n);
    lib().save(cr);
    lib().translate(cr, canvas.trail[i].point.x, canvas.trail[i].point.y);
    lib().scale(cr, 0.62 + 0.38 * g, 0.62 + 0.38 * g);
    CursorArt::addArrowPath(cr);
    setColour(cr, canvas.trailTint, CursorCanvas::trailAlpha(i, n));
    lib().fill(cr);
    lib().restore(cr);
  }
}

void drawRipple(cairo_t* cr, const Ripple& ripple, double now) {
  // The clamp holds a ripple at its first shape before its start time and at its last, with zero
  // opacity, after its life.
  const double p = std::clamp((now - ripple.start) / CursorCanvas::kRippleLife, 0.0, 1.0);
  const double f = 1 - p;
  const double r = CursorCanvas::rippleRadius(now - ripple.start);
  lib().save(cr);
  lib().translate(cr, ripple.center.x, ripple.center.y);
  circle(cr, r);
  setColour(cr, CursorArt::magenta, 0.75 * f);
  lib().set_line_width(cr, 0.7 + 3.2 * f);
  lib().stroke(cr);
  circle(cr, 0.55 * r);
  setColour(cr, CursorArt::cyan, 0.55 * f);
  lib().set_line_width(cr, 0.4 + 1.6 * f);
  lib().stroke(cr);
  // The filled disc is gone well before the rings: its alpha falls from 0.18 to 0 over the first
  // 45 percent of the ripple's life.
  if (p < 0.45) {
    circle(cr, r);
    setColour(cr, CursorArt::violet, 0.18 * (1 - p / 0.45));
    lib().fill(cr);
  }
  lib().restore(cr);
}

void drawCaption(cairo_t* cr, const CursorCanvas& canvas, Rect pill) {
  // The whole caption fades as one, shadow included.
  lib().push_group(cr);
  roundedRect(cr, pill, kCaptionHeight / 2);
  lib().set_source_rgba(cr, 0.1, 0.06, 0.19, 0.88);
  CursorArt::fillWithShadow(cr, {0, 1.5}, 5, {0, 0, 0}, 0.4);

  std::unique_ptr<cairo_pattern_t, decltype(CairoLibrary::pattern_destroy)> border(
      lib().pattern_create_linear(pill.minX(), pill.minY(), pill.maxX(), pill.maxY()), lib().pattern_destroy);
  lib().pattern_add_color_stop_rgba(border.get(), 0, CursorArt::cyan.red, CursorArt::cyan.green, CursorArt::cyan.blue, 0.85);
  lib().pattern_add_color_stop_rgba(border.get(), 1, CursorArt::magenta.red, CursorArt::magenta.green,
                                    CursorArt::magenta.blue, 0.85);
  lib().pattern_set_extend(border.get(), CAIRO_EXTEND_NONE);
  roundedRect(cr, pill, kCaptionHeight / 2);
  lib().set_source(cr, border.get());
  lib().set_line_width(cr, 1);
  lib().stroke(cr);

  CursorArt::selectLabelFont(cr);
  cairo_font_extents_t font;
  lib().font_extents(cr, &font);
  // Centres the line of text in the pill. Cairo places text by its baseline, so the ascent is
  // added to the top.
  const double top = pill.minY() + pill.size.height / 2 - std::ceil(font.ascent + font.descent) / 2;
  lib().set_source_rgba(cr, 1, 1, 1, 0.95);
  // The text starts 10 points inside the pill. As labelWidth is the pill's whole width, it has to
  // cover this inset as well as the text.
  lib().move_to(cr, pill.minX() + 10, top + font.ascent);
  // The label is set here, because captionPill() yields no pill without one.
  lib().show_text(cr, canvas.label->c_str());
  lib().pop_group_to_source(cr);
  lib().paint_with_alpha(cr, canvas.labelAlpha);
}

}  // namespace

Rect CursorCanvas::activeRect() const {
  // The caption may sit on either side of the tip, so its width widens the box both ways. The
  // largest offset, 43.35 on the right, leaves room for the shadow.
  const double halfWidth = label ? labelWidth + 108 : 96;
  Rect dirty = around(cursorPoint, halfWidth, 96);
  for (const TrailSample& sample : trail) dirty = unite(dirty, around(sample.point, 96, 96));
  // A ripple's outer ring grows to radius 46, so 52 also covers half its stroke and the soft edge.
  for (const Ripple& ripple : ripples) dirty = unite(dirty, around(ripple.center, 52, 52));
  return dirty;
}

double CursorCanvas::trailAlpha(size_t index, size_t count) {
  if (count == 0) return 0;
  const double g = static_cast<double>(index + 1) / static_cast<double>(count);
  // Squaring makes the tail fade quickly. With 12 samples, index 1 gets 0.008 and is skipped by
  // trailSampleDrawn, while index 2 gets 0.019 and is drawn.
  return 0.3 * g * g;
}

bool CursorCanvas::trailSampleDrawn(size_t index, size_t count) {
  return count >= 2 && trailAlpha(index, count) >= 0.012;
}

double CursorCanvas::rippleRadius(double age) {
  const double f = 1 - std::clamp(age / kRippleLife, 0.0, 1.0);
  // Fast at first, then slowing: radius 5 at the start, about 39 at half life and 46 at the end.
  return 5 + 41 * (1 - std::pow(f, 2.6));
}

std::optional<Rect> CursorCanvas::captionPill() const {
  if (!label) return std::nullopt;
  const double w = labelWidth;
  // Flips the pill to the left when it would pass the right margin. On a canvas 1920 wide with a
  // label of 100, a tip at 1800 would need 1943.35, so the pill spans 1694 to 1794 instead.
  const bool left = cursorPoint.x + kCaptionRight + w > size.width - kEdgeMargin;
  const double x = left ? -kCaptionGap - w : kCaptionRight;
  return Rect{{cursorPoint.x + x, cursorPoint.y + kCaptionTop}, {w, kCaptionHeight}};
}

Image CursorCanvas::render(Rect region, double now) const {
  Image image;
  render(region, now, image);
  return image;
}

void CursorCanvas::render(Rect region, double now, Image& image) const {
  // One pixel per point. A negative size becomes 0 and leaves an empty image.
  image.width = std::max(0, static_cast<int>(std::lround(region.size.width)));
  image.height = std::max(0, static_cast<int>(std::lround(region.size.height)));
  // Clears the previous frame while keeping the caller's memory where it is large enough.
  image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
  // Without Cairo the layer stays clear; the cursor's logic runs all the same.
  if (image.empty() || !CairoLibrary::shared()) return;
  // Drawn into memory kept from frame to frame.
  thread_local std::vector<uint32_t> scratch;
  const int stride = lib().format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width);
  // Zeroed before the surface wraps it, as the surface borrows this memory and draws onto what is
  // there.
  scratch.assign(static_cast<size_t>(stride / 4) * image.height, 0);
  std::unique_ptr<cairo_surface_t, decltype(CairoLibrary::surface_destroy)> surface(
      lib().image_surface_create_for_data(reinterpret_cast<unsigned char*>(scratch.data()), CAIRO_FORMAT_ARGB32,
                                          image.width, image.height, stride),
      lib().surface_destroy);
  {
    // The inner block ends the context before the surface is flushed and its pixels are read.
    std::unique_ptr<cairo_t, decltype(CairoLibrary::destroy)> context(lib().create(surface.get()), lib().destroy);
    cairo_t* cr = context.get();
    // Canvas coordinates stay in use below: with a region starting at x 404, a point at 500 lands
    // on pixel column 96.
    lib().translate(cr, -region.minX(), -region.minY());

    drawTrail(cr, *this);
    for (const Ripple& ripple : ripples) drawRipple(cr, ripple, now);

    lib().save(cr);
    lib().translate(cr, cursorPoint.x, cursorPoint.y);
    // Scales about the tip, so the pointed-at spot stays put. The restore below keeps the caption
    // out of both the shift and the scaling.
    if (cursorScale != 1) lib().scale(cr, cursorScale, cursorScale);
    CursorArt::draw(cr, glow, press);
    lib().restore(cr);

    if (auto pill = captionPill(); pill && labelAlpha > 0.01) drawCaption(cr, *this, *pill);
  }
  lib().surface_flush(surface.get());

  // Cairo keeps premultiplied native-endian ARGB; the layer takes straight RGBA.
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* row = scratch.data() + static_cast<size_t>(y) * (stride / 4);
    uint8_t* out = &image.rgba[static_cast<size_t>(y) * image.width * 4];
    for (int x = 0; x < image.width; ++x, out += 4) {
      const uint32_t pixel = row[x];
      const uint32_t a = pixel >> 24;
      // Clear pixels are handled apart, since the division below needs a non-zero alpha.
      if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      // Divides the alpha back out, rounding to nearest: a stored 64 at alpha 128 gives (16320 +
      // 64) / 128 = 128. The min keeps the result within a byte.
      auto unpremultiply = [a](uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
      out[0] = static_cast<uint8_t>(unpremultiply((pixel >> 16) & 0xFF));
      out[1] = static_cast<uint8_t>(unpremultiply((pixel >> 8) & 0xFF));
      out[2] = static_cast<uint8_t>(unpremultiply(pixel & 0xFF));
      out[3] = static_cast<uint8_t>(a);
    }
  }
}

}  // namespace nurlo
