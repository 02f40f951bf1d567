/*
 * Draws numbered boxes over a desktop image and writes the legend that goes with them. The
 * accessibility tree is walked first and the desktop captured after it; the pixels are then copied
 * into a Cairo canvas, the boxes and labels drawn on it, and the result encoded as PNG. Element
 * frames are in global points while drawing is in image pixels, so displayUnionBounds supplies the
 * origin and the scale between them. The legend keeps to global points. Failing to get Cairo, a
 * search root, an image, a canvas or a PNG ends the whole attempt with no result.
 */
#include "observation/annotated_screenshot.h"


#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "accessibility/ax_tree_walk.h"
#include "accessibility/element_search.h"
#include "accessibility/web_ax_enabler.h"
#include "observation/png_codec.h"
#include "observation/screenshot_capture.h"
#include "platform/platform.h"
#include "support/cairo_library.h"

namespace nurlo {

namespace {

// The legend's closing note spells this number out in its text, so the two must change together.
constexpr size_t kMostBoxes = 120;
// In image pixels, after scaling; a box narrower or lower than this is outlined without its
// number, which would cover it.
constexpr double kSmallestLabelled = 18;
constexpr double kLabelFontSize = 11;
constexpr double kBoxRed = 0.85, kBoxGreen = 0, kBoxBlue = 0.55;

using Surface = std::unique_ptr<cairo_surface_t, decltype(CairoLibrary::surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(CairoLibrary::destroy)>;

// Cairo draws over premultiplied native-endian ARGB held in our own buffer.
struct Canvas {
  // The surface draws straight into this buffer, so it must not be resized once the surface
  // exists. It is declared first so that it is destroyed last, after the surface. Moving a Canvas
  // keeps the buffer's address, so the surface stays valid.
  std::vector<uint32_t> pixels;
  Surface surface{nullptr, nullptr};
};

// Expects four bytes per pixel in the order red, green, blue, alpha, with no padding between rows.
Canvas canvasFrom(const CairoLibrary& cairo, const Image& image) {
  Canvas canvas;
  canvas.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < canvas.pixels.size(); ++i) {
    const uint8_t* p = &image.rgba[i * 4];
    const uint32_t a = p[3];
    // Scales a colour by its alpha, rounded to nearest: 200 at alpha 128 gives (25600 + 127) / 255
    // = 100.
    auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
    canvas.pixels[i] = (a << 24) | (premultiply(p[0]) << 16) | (premultiply(p[1]) << 8) | premultiply(p[2]);
  }
  canvas.surface = Surface(cairo.image_surface_create_for_data(reinterpret_cast<unsigned char*>(canvas.pixels.data()),
                                                               CAIRO_FORMAT_ARGB32, image.width, image.height,
                                                               image.width * 4),
                           cairo.surface_destroy);
  return canvas;
}

// The reverse of canvasFrom, up to rounding: 100 at alpha 128 comes back as (25500 + 64) / 128 =
// 199, where 200 went in. Opaque pixels come back exactly.
Image imageFrom(const CairoLibrary& cairo, cairo_surface_t* surface) {
  // Pending drawing has to reach the pixels before they are read directly.
  cairo.surface_flush(surface);
  Image image;
  image.width = cairo.image_surface_get_width(surface);
  image.height = cairo.image_surface_get_height(surface);
  image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
  const unsigned char* data = cairo.image_surface_get_data(surface);
  const int stride = cairo.image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) {
      const uint32_t pixel = row[x], a = pixel >> 24;
      // A fully transparent pixel has no colour to recover and would divide by zero, so it becomes
      // black; the cap keeps the result within a byte.
      auto straight = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      uint8_t* out = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
      out[0] = static_cast<uint8_t>(straight((pixel >> 16) & 0xFF));
      out[1] = static_cast<uint8_t>(straight((pixel >> 8) & 0xFF));
      out[2] = static_cast<uint8_t>(straight(pixel & 0xFF));
      out[3] = static_cast<uint8_t>(a);
    }
  }
  return image;
}

// Cairo joins each arc to the one before with a straight line, so four quarter circles, clockwise
// from the top right corner, make the whole outline. The radius must not exceed half the width or
// height.
void roundedRectangle(const CairoLibrary& cairo, cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo.new_path(cr);
  cairo.arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo.arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo.arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo.arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo.close_path(cr);
}

// The id label sits just above the box, or just inside its top edge when
// there is no room above; it never leaves the image on the right.
void drawLabel(const CairoLibrary& cairo, cairo_t* cr, int64_t id, const Rect& box, double imageWidth) {
  // The spaces on both sides are the label's padding.
  const std::string text = fmt::format(" {} ", id);
  cairo.select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo.set_font_size(cr, kLabelFontSize);
  cairo_text_extents_t extents;
  cairo.text_extents(cr, text.c_str(), &extents);
  cairo_font_extents_t font;
  cairo.font_extents(cr, &font);
  // The advance counts the padding spaces, which the extents' ink width leaves out.
  const double w = extents.x_advance, h = font.ascent + font.descent;
  // In an image 1000 wide, a label 30 wide for a box starting at 990 is moved left to 970; a box
  // starting left of the image has its label at 0.
  const double x = std::min(box.minX() <= 0 ? 0 : box.minX(), imageWidth - w);
  // With a label 13 high, a box whose top is at 10 would put it at -5, so it goes inside at 12
  // instead.
  double top = box.minY() - 2 - h;
  if (top < 0) top = box.minY() + 2;
  roundedRectangle(cairo, cr, x, top, w, h, 3);
  cairo.set_source_rgb(cr, kBoxRed, kBoxGreen, kBoxBlue);
  cairo.fill(cr);
  cairo.set_source_rgb(cr, 1, 1, 1);
  // Text is placed by its baseline, which lies one ascent below the label's top.
  cairo.move_to(cr, x, top + font.ascent);
  cairo.show_text(cr, text.c_str());
}

// Rectangles that merely share an edge do not count as intersecting.
bool intersects(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

// A display left of or above the main one makes the origin negative: 1920x1080 at (0, 0) with
// 1280x1024 at (-1280, 0) gives 3200x1080 at (-1280, 0). With no displays, or an empty union, a
// fixed rectangle keeps callers from dividing by zero.
Rect displayUnionBounds() {
  const auto displays = platform().displays().activeDisplays();
  if (displays.empty()) return {{0, 0}, {1440, 900}};
  Rect all = displays.front().frame;
  for (const Display& d : displays) {
    const double minX = std::min(all.minX(), d.frame.minX()), minY = std::min(all.minY(), d.frame.minY());
    const double maxX = std::max(all.maxX(), d.frame.maxX()), maxY = std::max(all.maxY(), d.frame.maxY());
    all = {{minX, minY}, {maxX - minX, maxY - minY}};
  }
  if (all.size.width <= 0 || all.size.height <= 0) return {{0, 0}, {1440, 900}};
  return all;
}

std::optional<AnnotatedCapture> annotatedScreenshot(std::optional<int64_t> windowId) {
  if (!CairoLibrary::shared()) return std::nullopt;
  const CairoLibrary& cairo = *CairoLibrary::shared();
  auto root = resolveSearchRoot(windowId);
  if (!root) return std::nullopt;
  // Done ahead of the walk, so that the tree is read after web accessibility has been asked for.
  if (auto pid = platform().accessibility().processId(*root)) WebAXEnabler::shared().enable(*pid);
  AXWalkOptions options;
  // Higher than kMostBoxes, so the legend can list elements that get no box.
  options.limit = 200;
  options.budgetSeconds = 2;
  options.registerRows = true;
  options.dedupe = true;
  std::vector<AXElementInfo> visible;
  for (AXElementInfo& row : walkAXInfo(*root, options))
    if (row.frame.size.width > 0 && row.frame.size.height > 0) visible.push_back(std::move(row));

  // Protected applications' windows are left out of the picture as they are
  // out of every other capture.
  auto desktop = platform().screenCapture().desktopImage(protectedRunningApplications());
  if (!desktop || desktop->empty()) return std::nullopt;
  const double W = desktop->width, H = desktop->height;
  const Rect U = displayUnionBounds();
  // Pixels per point, taken from the widths and used for both axes: the image is expected to span
  // the display union. An image 3840 wide over 1920 points gives 2, so with the union at (0, 0) an
  // element at (100, 50) is boxed at (200, 100).
  const double scale = U.size.width > 0 ? W / U.size.width : 1;

  Canvas canvas = canvasFrom(cairo, *desktop);
  cairo_surface_t* surface = canvas.surface.get();
  // Cairo reports a failed creation through a surface in an error state, not a null pointer, so
  // the status needs checking too.
  if (!surface || cairo.surface_status(surface) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  Context context(cairo.create(surface), cairo.destroy);
  cairo_t* cr = context.get();
  const Rect imageRect{{0, 0}, {W, H}};
  std::vector<std::string> lines;
  size_t boxed = 0;
  for (const AXElementInfo& row : visible) {
    const Rect& f = row.frame;
    // Added before any of the skips below, so each visible element has its line whether boxed or
    // not. The centre is cut to whole points: a left edge of 10 and a width of 25 give 22.
    lines.push_back(describeElement(row) + " at (" +
                    std::to_string(static_cast<long long>(f.minX() + f.size.width / 2)) + ", " +
                    std::to_string(static_cast<long long>(f.minY() + f.size.height / 2)) + ")");
    // Goes on instead of stopping, since the remaining elements still need their legend lines.
    if (boxed >= kMostBoxes) continue;
    const Rect box{{(f.minX() - U.minX()) * scale, (f.minY() - U.minY()) * scale},
                   {f.size.width * scale, f.size.height * scale}};
    // An element outside the image takes none of the box limit.
    if (!intersects(box, imageRect)) continue;
    cairo.set_source_rgb(cr, kBoxRed, kBoxGreen, kBoxBlue);
    cairo.set_line_width(cr, 2);
    cairo.rectangle(cr, box.minX() - 1, box.minY() - 1, box.size.width + 2, box.size.height + 2);
    cairo.stroke(cr);
    if (box.size.width >= kSmallestLabelled && box.size.height >= kSmallestLabelled) drawLabel(cairo, cr, row.id, box, W);
    ++boxed;
  }
  // Drawing is finished and flushed before the encoder reads the buffer behind Cairo's back.
  context.reset();
  cairo.surface_flush(surface);
  // Drawn over an opaque desktop, the canvas is written as it lies; only
  // translucent pixels need their colour undone from premultiplied first.
  auto png = PngCodec::encode(PngCodec::PixelRows{reinterpret_cast<const uint8_t*>(canvas.pixels.data()),
                                                  desktop->width, desktop->height,
                                                  static_cast<size_t>(desktop->width) * 4,
                                                  PngCodec::PixelRows::Layout::nativeArgb});
  // Second attempt, through straight RGBA, when the canvas could not be encoded as it lies.
  if (!png) png = PngCodec::encode(imageFrom(cairo, surface));
  if (!png) return std::nullopt;

  AnnotatedCapture result{std::move(*png), {}};
  // The desktop picture is still returned, so an empty window is not taken for a failed capture.
  if (visible.empty()) {
    result.legend = "No interactive elements were found in this window, so nothing is boxed.";
    return result;
  }
  result.legend = "Boxed " + std::to_string(boxed) + " of " + std::to_string(visible.size()) +
                  " interactive elements. Each number is an element id: pass it straight to press_element, set_value "
                  "or read_text.\n\n";
  for (size_t i = 0; i < lines.size(); ++i) result.legend += (i ? "\n" : "") + lines[i];
  // Covers both reasons for a missing box: with 150 elements and 120 boxed it reports 30.
  if (boxed < visible.size()) {
    result.legend += "\n\n[" + std::to_string(visible.size() - boxed) +
                     " elements are listed but not boxed: offscreen, or past the 120 box limit that keeps the image "
                     "readable. Their ids work the same.]";
  }
  return result;
}

}  // namespace nurlo
