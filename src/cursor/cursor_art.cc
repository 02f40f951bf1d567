/*
 * Paints the pointer arrow through Cairo and measures caption text. One outline table feeds both
 * the path builder and the bounding box. The main drawing call fills that path twice over a
 * blurred shadow, then clips to it and lays body gradient, gloss and press flash on top.
 * Gradients, font face and measuring context are built on first use and kept, while the blur
 * buffers are reused per thread. Drawing needs Cairo to be loaded already; the two measuring
 * functions check for themselves and return 0 without it.
 */
#include "cursor/cursor_art.h"

#include "support/cairo_library.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace nurlo::CursorArt {
namespace {

// Only called once Cairo is known to be loaded.
const CairoLibrary& lib() { return *CairoLibrary::shared(); }

// One cubic Bézier piece. It starts where the previous one ended, so the order of the table
// matters, and the last end returns to the tip.
struct Segment {
  Point control1, control2, end;
};

// In arrow units, from the tip at the origin.
constexpr std::array<Segment, 10> kOutline{{
    {{-1.037, 0.792}, {-0.692, 4.917}, {-0.637, 6.167}},
    {{-0.445, 10.517}, {0.908, 16.477}, {2.406, 20.576}},
    {{2.941, 22.04}, {3.776, 24.438}, {5.144, 25.288}},
    {{6.495, 26.129}, {8.325, 25.207}, {9.036, 23.922}},
    {{9.336, 23.38}, {9.659, 22.848}, {9.873, 22.263}},
    {{10.631, 20.187}, {10.876, 16.69}, {12.722, 15.278}},
    {{15.6, 13.074}, {22.258, 17.273}, {23.915, 13.773}},
    {{24.946, 11.593}, {21.821, 9.143}, {20.382, 7.993}},
    {{16.525, 4.907}, {10.321, 1.683}, {5.531, 0.411}},
    {{4.363, 0.101}, {1.018, -0.787}, {0, 0}},
}};

struct Stop {
  double location, red, green, blue;
};

// Locations must ascend. They stop short of 0 and 1, and the pad extend set in bodyGradient
// carries the end colours over the rest.
constexpr std::array<Stop, 14> kBodyStops{{
    {0.013, 0.7176, 0.3451, 0.7804}, {0.088, 0.6941, 0.3529, 0.7882}, {0.163, 0.6667, 0.3686, 0.8078},
    {0.237, 0.6392, 0.3804, 0.8196}, {0.312, 0.6157, 0.4235, 0.8549}, {0.388, 0.5961, 0.4549, 0.8902},
    {0.463, 0.5922, 0.4824, 0.9059}, {0.538, 0.5922, 0.5137, 0.9137}, {0.613, 0.5922, 0.5725, 0.9255},
    {0.688, 0.6118, 0.6824, 0.9451}, {0.762, 0.6235, 0.7961, 0.9647}, {0.838, 0.6235, 0.8314, 0.9725},
    {0.913, 0.6196, 0.8706, 0.9843}, {0.988, 0.6196, 0.8745, 0.9843},
}};

// Evenly spaced stops from centre to rim: entry i sits at i / 5, so the divisor in glossGradient
// has to follow if the number of entries changes.
constexpr std::array<double, 6> kGlossAlphas{1, 0.835, 0.487, 0.198, 0.056, 0};
constexpr double kGlossStrength = 0.184;
constexpr const char* kLabelFace = "DejaVu Sans";

using Pattern = std::unique_ptr<cairo_pattern_t, decltype(CairoLibrary::pattern_destroy)>;

// Built once: the gradients are reused on every frame.
cairo_pattern_t* bodyGradient() {
  static const Pattern pattern = [] {
    // The axis runs from the lower right up to the tip in scaled points, so the first stop colours
    // the tail side and the last one the tip.
    Pattern p(lib().pattern_create_linear(23.494, 36.2729, 0.272, -0.1853), lib().pattern_destroy);
    for (const Stop& stop : kBodyStops)
      lib().pattern_add_color_stop_rgba(p.get(), stop.location, stop.red, stop.green, stop.blue, 1);
    lib().pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
    return p;
  }();
  return pattern.get();
}

cairo_pattern_t* glossGradient() {
  static const Pattern pattern = [] {
    // A plain circle of radius 3; draw() stretches it by 5.5403 and 1.2954 into an ellipse
    // reaching about 16.6 by 3.9 points from its centre.
    Pattern p(lib().pattern_create_radial(0, 0, 0, 0, 0, 3), lib().pattern_destroy);
    for (size_t i = 0; i < kGlossAlphas.size(); ++i)
      lib().pattern_add_color_stop_rgba(p.get(), static_cast<double>(i) / 5, 1, 1, 1, kGlossStrength * kGlossAlphas[i]);
    lib().pattern_set_extend(p.get(), CAIRO_EXTEND_NONE);
    return p;
  }();
  return pattern.get();
}

// One pass of a box blur of the given radius along `count` lines of `length`
// values, `step` apart within a line and `gap` apart between lines.
void boxBlur(float* values, int count, int length, int step, int gap, int radius, std::vector<float>& line) {
  line.resize(static_cast<size_t>(length));
  float* copy = line.data();
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  for (int l = 0; l < count; ++l) {
    float* v = values + static_cast<ptrdiff_t>(l) * gap;
    // The sums read from this copy, because the results overwrite the line in place and would
    // otherwise feed back into later sums.
    for (int i = 0; i < length; ++i) copy[i] = v[static_cast<ptrdiff_t>(i) * step];
    float sum = 0;
    for (int i = 0; i <= radius && i < length; ++i) sum += copy[i];
    for (int i = 0; i < length; ++i) {
      v[static_cast<ptrdiff_t>(i) * step] = sum * scale;
      // Slides the window one place on, so the cost per value does not grow with the radius.
      if (i - radius >= 0) sum -= copy[i - radius];
      if (i + radius + 1 < length) sum += copy[i + radius + 1];
    }
  }
}

}  // namespace

// Adds to whatever path the context holds and leaves it pending. Filling or clipping consumes it,
// so draw() calls this again before each use.
void addArrowPath(cairo_t* cr) {
  const double k = kArrowScale;
  lib().move_to(cr, 0, 0);
  for (const Segment& s : kOutline)
    lib().curve_to(cr, s.control1.x * k, s.control1.y * k, s.control2.x * k, s.control2.y * k, s.end.x * k, s.end.y * k);
  lib().close_path(cr);
}

Rect bounds() {
  // Starting from zero takes in the tip. A Bézier curve stays within the hull of its control
  // points, so the box, about (-1.8, -1.3) to (42.4, 44.4), contains the outline but may be
  // slightly larger.
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (const Segment& s : kOutline) {
    for (const Point& p : {s.control1, s.control2, s.end}) {
      minX = std::min(minX, p.x * kArrowScale);
      minY = std::min(minY, p.y * kArrowScale);
      maxX = std::max(maxX, p.x * kArrowScale);
      maxY = std::max(maxY, p.y * kArrowScale);
    }
  }
  return {{minX, minY}, {maxX - minX, maxY - minY}};
}

void fillWithShadow(cairo_t* cr, Point offset, double blur, Colour colour, double alpha) {
  // The silhouette is drawn in device pixels, as shadows ignore the current
  // transform, into a mask that is blurred and then painted offset.
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  lib().fill_extents(cr, &x1, &y1, &x2, &y2);
  const double corners[4][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  // Each corner is mapped, since under a rotation any of the four can become the outermost one.
  for (const auto& c : corners) {
    double x = c[0], y = c[1];
    lib().user_to_device(cr, &x, &y);
    minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
  }
  // The margin leaves room for the blur to run out. Blur 16 gives sigma 8 and margin 25; the box
  // radius below comes to 8, so three passes spread 24 pixels and still fit the mask.
  const double sigma = blur / 2;
  const int margin = static_cast<int>(std::ceil(3 * sigma)) + 1;
  const int left = static_cast<int>(std::floor(minX)) - margin;
  const int top = static_cast<int>(std::floor(minY)) - margin;
  const int width = static_cast<int>(std::ceil(maxX)) + margin - left;
  const int height = static_cast<int>(std::ceil(maxY)) + margin - top;
  // An empty, oversized or fully transparent shadow is skipped, which also bounds the buffers. The
  // shape itself is still filled at the end.
  if (width > 0 && height > 0 && width < 4096 && height < 4096 && alpha > 0) {
    cairo_path_t* path = lib().copy_path(cr);
    // Memory kept from frame to frame: fresh buffers cost more than the blur.
    thread_local std::vector<unsigned char> maskBytes;
    // Cairo may pad its rows, so mask bytes are indexed by stride and the float values by width.
    const int maskStride = lib().format_stride_for_width(CAIRO_FORMAT_A8, width);
    maskBytes.assign(static_cast<size_t>(maskStride) * height, 0);
    cairo_surface_t* mask =
        lib().image_surface_create_for_data(maskBytes.data(), CAIRO_FORMAT_A8, width, height, maskStride);
    cairo_t* m = lib().create(mask);
    cairo_matrix_t matrix;
    lib().get_matrix(cr, &matrix);
    // Moves device pixel (left, top) to the mask's corner. The matrix has to be set before the
    // path is appended, as the copied path is in user coordinates.
    matrix.x0 -= left;
    matrix.y0 -= top;
    lib().set_matrix(m, &matrix);
    lib().append_path(m, path);
    lib().set_fill_rule(m, lib().get_fill_rule(cr));
    lib().fill(m);
    lib().destroy(m);
    lib().path_destroy(path);
    // Flushing comes before the direct reads of the pixels, and marking dirty after the writes, so
    // Cairo and the bytes agree.
    lib().surface_flush(mask);

    unsigned char* data = lib().image_surface_get_data(mask);
    const int stride = lib().image_surface_get_stride(mask);
    thread_local std::vector<float> values;
    values.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) values[static_cast<size_t>(y) * width + x] = data[y * stride + x];
    // Three box passes come close to a Gaussian of this deviation.
    const int radius = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    thread_local std::vector<float> line;
    // A very small blur rounds to radius 0 and leaves the silhouette sharp.
    if (radius > 0) {
      for (int pass = 0; pass < 3; ++pass) {
        // Rows first, then columns: the second call swaps count with length and step with gap to
        // walk the same array downward.
        boxBlur(values.data(), height, width, 1, width, radius, line);
        boxBlur(values.data(), width, height, width, 1, radius, line);
      }
    }
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        data[y * stride + x] =
            static_cast<unsigned char>(std::clamp(std::lround(values[static_cast<size_t>(y) * width + x]), 0L, 255L));
    lib().surface_mark_dirty(mask);

    lib().save(cr);
    // The mask position is in device pixels, hence the identity matrix. The pending path is not
    // part of the saved state and remains in place for the final fill.
    lib().identity_matrix(cr);
    lib().set_source_rgba(cr, colour.red, colour.green, colour.blue, alpha);
    lib().mask_surface(cr, mask, left + offset.x, top + offset.y);
    lib().restore(cr);
    // The surface borrows maskBytes, so it is released before a later call refills or resizes
    // them.
    lib().surface_destroy(mask);
  }
  lib().fill(cr);
}

void draw(cairo_t* cr, double glow, double press) {
  lib().save(cr);
  lib().set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

  // Outer glow, then the drop shadow, each under a fill of the arrow.
  lib().set_source_rgb(cr, violet.red, violet.green, violet.blue);
  addArrowPath(cr);
  // Glow widens and strengthens the halo: at 0 the blur is 16 with alpha 0.3, at 1 it is 26 with
  // alpha 0.65.
  fillWithShadow(cr, {0, 0}, 16 + 10 * glow, magenta, 0.3 + 0.35 * glow);
  addArrowPath(cr);
  fillWithShadow(cr, {1.5, 2.5}, 6, {0.18, 0.05, 0.3}, 0.45);

  lib().save(cr);
  // From here to the matching restore the outline clips everything, so body, gloss and flash can
  // be painted without regard to their own edges.
  addArrowPath(cr);
  lib().clip(cr);
  lib().set_source(cr, bodyGradient());
  lib().paint(cr);

  lib().save(cr);
  // Places the gloss at its centre, tilts it by about -152 degrees and stretches it. The inner
  // save undoes this before the flash, whose box is in arrow coordinates.
  lib().translate(cr, 19.2304, 9.1902);
  lib().rotate(cr, -2.65941);
  lib().scale(cr, 5.5403, 1.2954);
  lib().set_source(cr, glossGradient());
  lib().paint(cr);
  lib().restore(cr);

  // Whitens the arrow by up to 0.38 at full press. The rectangle overshoots the box by 20 points
  // and the clip trims it to the outline.
  if (press > 0.001) {
    const Rect box = bounds();
    lib().set_source_rgba(cr, 1, 1, 1, 0.38 * press);
    lib().rectangle(cr, box.minX() - 20, box.minY() - 20, box.size.width + 40, box.size.height + 40);
    lib().fill(cr);
  }
  lib().restore(cr);
  lib().restore(cr);
}

void selectLabelFont(cairo_t* cr) {
  // Looked up once: finding a face by name costs more than drawing a frame.
  static cairo_font_face_t* face =
      lib().toy_font_face_create(kLabelFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // The face is shared, but face and size are settings of the context, so each new context has to
  // be given both.
  lib().set_font_face(cr, face);
  lib().set_font_size(cr, kLabelFontSize);
}

namespace {

// A scratch context for measuring text; used on the overlay's thread only.
cairo_t* measuringContext() {
  // One pixel is enough, since text is measured here and not drawn. Surface and context live as
  // long as the process.
  static cairo_surface_t* surface = lib().image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  static cairo_t* cr = [] {
    cairo_t* c = lib().create(surface);
    selectLabelFont(c);
    return c;
  }();
  return cr;
}

}  // namespace

double labelTextWidth(const std::string& text) {
  if (!CairoLibrary::shared()) return 0;  // nothing is drawn without Cairo either
  cairo_text_extents_t extents;
  lib().text_extents(measuringContext(), text.c_str(), &extents);
  // The advance, unlike the inked width, also counts blanks at the ends.
  return extents.x_advance;
}

double labelLineHeight() {
  if (!CairoLibrary::shared()) return 0;
  cairo_font_extents_t extents;
  lib().font_extents(measuringContext(), &extents);
  return extents.ascent + extents.descent;
}

}  // namespace nurlo::CursorArt
