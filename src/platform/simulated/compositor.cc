/*
 * Paints the desktop model into a pixel buffer and returns it as straight RGBA. render() sets up a
 * Cairo context that maps global points to pixels, then paints from back to front: background,
 * windows, elements outside windows, overlay. drawWindow() and drawElement() walk the node tree,
 * reading roles and values from node attributes, and leave the model unchanged. Cairo writes
 * premultiplied words into the image's own buffer, so the last step, run after the context and
 * surface are gone, converts them in place.
 */
#include "platform/simulated/compositor.h"

#include "support/cairo_library.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace nurlo::Compositor {
namespace {

constexpr double kTitleBarHeight = 28;
constexpr const char* kFont = "DejaVu Sans";

// Only called once render() has found Cairo loaded.
const CairoLibrary& lib() { return *CairoLibrary::shared(); }

struct Color {
  double r, g, b;
};

// Numbers are written as short text, so a value of 1.0 is drawn as "1" and 0.5 as "0.5". A missing
// attribute, or one of another type such as a flag, gives an empty string.
std::string text(const SimNode& node, std::string_view attribute) {
  auto it = node.attributes.find(attribute);
  if (it == node.attributes.end()) return {};
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  if (const auto* d = std::get_if<double>(&it->second)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", *d);
    return buffer;
  }
  return {};
}

// Flags count as 1 and 0, so a check box is drawn ticked whether its value is stored as true or as
// 1.0.
double number(const SimNode& node, std::string_view attribute) {
  auto it = node.attributes.find(attribute);
  if (it == node.attributes.end()) return 0;
  if (const auto* d = std::get_if<double>(&it->second)) return *d;
  if (const auto* b = std::get_if<bool>(&it->second)) return *b ? 1 : 0;
  return 0;
}

void fillRect(cairo_t* cr, Rect r, Color c) {
  lib().set_source_rgb(cr, c.r, c.g, c.b);
  lib().rectangle(cr, r.minX(), r.minY(), r.size.width, r.size.height);
  lib().fill(cr);
}

void strokeRect(cairo_t* cr, Rect r, Color c) {
  lib().set_source_rgb(cr, c.r, c.g, c.b);
  lib().set_line_width(cr, 1);
  // The path runs half a unit inside the rectangle because Cairo centres a stroke on its path. For
  // a width of 100 it goes from 0.5 to 99.5, and the line of width 1 stays within 0 to 100.
  lib().rectangle(cr, r.minX() + 0.5, r.minY() + 0.5, r.size.width - 1, r.size.height - 1);
  lib().stroke(cr);
}

// One line of text, vertically centred in the box, starting at its left edge
// (or centred across it).
void drawText(cairo_t* cr, const std::string& line, Rect box, Color c, double size, bool centred) {
  if (line.empty()) return;
  // The clip to the box cuts off text that is too long. Save and restore keep that clip from
  // limiting whatever is drawn next.
  lib().save(cr);
  lib().rectangle(cr, box.minX(), box.minY(), box.size.width, box.size.height);
  lib().clip(cr);
  lib().select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  lib().set_font_size(cr, size);
  cairo_text_extents_t extents;
  lib().text_extents(cr, line.c_str(), &extents);
  double x = centred ? box.minX() + (box.size.width - extents.x_advance) / 2 : box.minX() + 4;
  // Cairo places text by its baseline, and y_bearing is the usually negative distance from there
  // to the top of the ink. In a box from 0 to 28 with a bearing of -10 and a height of 12, the
  // baseline is 14 - (-10 + 6) = 18, so the ink spans 8 to 20, centred on 14.
  double y = box.minY() + box.size.height / 2 - (extents.y_bearing + extents.height / 2);
  lib().set_source_rgb(cr, c.r, c.g, c.b);
  lib().move_to(cr, x, y);
  lib().show_text(cr, line.c_str());
  lib().restore(cr);
}

void drawElement(cairo_t* cr, const DesktopModel& model, const SimNode& node) {
  const std::string role = text(node, "AXRole");
  const auto frame = model.frame(node);
  const Color ink{0.1, 0.1, 0.1};
  // An element without a usable frame draws nothing itself, but its children are still visited
  // below.
  if (frame && frame->size.width > 0 && frame->size.height > 0) {
    const Rect f = *frame;
    std::string label = text(node, "AXTitle");
    if (label.empty()) label = text(node, "AXDescription");
    if (role == "AXButton" || role == "AXPopUpButton" || role == "AXMenuButton" || role == "AXTab" ||
        role == "AXDockItem") {
      fillRect(cr, f, {0.93, 0.93, 0.95});
      strokeRect(cr, f, {0.6, 0.6, 0.65});
      drawText(cr, label, f, ink, 13, true);
    } else if (role == "AXCheckBox" || role == "AXRadioButton" || role == "AXSwitch") {
      Rect box{{f.minX() + 2, f.minY() + (f.size.height - 14) / 2}, {14, 14}};
      fillRect(cr, box, {1, 1, 1});
      strokeRect(cr, box, {0.4, 0.4, 0.45});
      if (number(node, "AXValue") == 1) fillRect(cr, {{box.minX() + 3, box.minY() + 3}, {8, 8}}, {0.2, 0.4, 0.9});
      drawText(cr, label, {{f.minX() + 18, f.minY()}, {f.size.width - 18, f.size.height}}, ink, 13, false);
    } else if (role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox" ||
               role == "AXSecureTextField" || role == "AXSearchField") {
      fillRect(cr, f, {1, 1, 1});
      strokeRect(cr, f, {0.55, 0.55, 0.6});
      std::string value = text(node, "AXValue");
      Color color = ink;
      if (role == "AXSecureTextField") {
        std::string dots;
        // One bullet for each character, not each byte: UTF-8 continuation bytes, which have the
        // form 10xxxxxx, are passed over.
        for (char c : value)
          if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) dots += "\u2022";
        value = dots;
      }
      // This test follows the masking, so an empty secure field shows its placeholder as readable
      // text.
      if (value.empty()) {
        value = text(node, "AXPlaceholderValue");
        color = {0.55, 0.55, 0.55};
      }
      // drawText() centres its line vertically, so a text area passes only its top 22 points to
      // keep the text at the top.
      Rect line = role == "AXTextArea" ? Rect{f.origin, {f.size.width, std::min(f.size.height, 22.0)}} : f;
      drawText(cr, value, line, color, 13, false);
    } else if (role == "AXStaticText") {
      std::string value = text(node, "AXValue");
      drawText(cr, value.empty() ? label : value, f, ink, 13, false);
    } else if (role == "AXLink") {
      drawText(cr, label, f, {0.1, 0.3, 0.85}, 13, false);
    } else if (role == "AXMenu") {
      fillRect(cr, f, {0.97, 0.97, 0.97});
      strokeRect(cr, f, {0.5, 0.5, 0.5});
    } else if (role == "AXMenuItem" || role == "AXMenuBarItem") {
      drawText(cr, label, f, ink, 13, false);
    } else if (role == "AXImage") {
      fillRect(cr, f, {0.8, 0.85, 0.9});
    } else if (role == "AXList" && node.children.size() > 0) {
      fillRect(cr, f, {0.85, 0.86, 0.88});
    }
  }
  // Scrolling moves the children's stored positions, so rows can lie outside the area. The clip
  // keeps them from being painted over its neighbours.
  const bool clips = role == "AXScrollArea" && frame;
  if (clips) {
    lib().save(cr);
    lib().rectangle(cr, frame->minX(), frame->minY(), frame->size.width, frame->size.height);
    lib().clip(cr);
  }
  // Children are painted after their parent and in list order, so later ones lie on top.
  // DesktopModel::deepestAt() searches them in reverse to match.
  for (NodeId child : node.children) {
    const SimNode& c = model.nodes.at(child);
    if (c.alive) drawElement(cr, model, c);
  }
  if (clips) lib().restore(cr);
}

void drawWindow(cairo_t* cr, const DesktopModel& model, const SimNode& window) {
  const auto frame = model.frame(window);
  if (!frame) return;
  const Rect f = *frame;
  // The shadow is painted first and reaches beyond the frame, so it must come before the clip to
  // the window further down.
  fillRect(cr, {{f.minX() + 3, f.minY() + 4}, f.size}, {0.25, 0.27, 0.3});  // shadow
  fillRect(cr, f, {0.98, 0.98, 0.98});
  Rect bar{f.origin, {f.size.width, std::min(kTitleBarHeight, f.size.height)}};
  fillRect(cr, bar, {0.88, 0.88, 0.9});
  strokeRect(cr, f, {0.55, 0.55, 0.6});
  const Color lights[] = {{0.93, 0.33, 0.3}, {0.96, 0.75, 0.25}, {0.3, 0.78, 0.35}};
  for (int i = 0; i < 3; ++i) {
    lib().set_source_rgb(cr, lights[i].r, lights[i].g, lights[i].b);
    lib().arc(cr, f.minX() + 14 + 20 * i, f.minY() + kTitleBarHeight / 2, 6, 0, 2 * M_PI);
    lib().fill(cr);
  }
  drawText(cr, text(window, "AXTitle"), bar, {0.15, 0.15, 0.15}, 13, true);
  lib().save(cr);
  lib().rectangle(cr, f.minX(), f.minY(), f.size.width, f.size.height);
  lib().clip(cr);
  for (NodeId child : window.children) {
    const SimNode& c = model.nodes.at(child);
    if (c.alive) drawElement(cr, model, c);
  }
  lib().restore(cr);
}

// The layer's pixels must not be null; render() checks this before the call.
void paintLayer(cairo_t* cr, const Scope::Layer& layer) {
  const Image& image = *layer.pixels;
  if (image.empty()) return;
  std::unique_ptr<cairo_surface_t, decltype(CairoLibrary::surface_destroy)> surface(
      lib().image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height), lib().surface_destroy);
  // Cairo requires a flush before its pixels are touched directly and a mark-dirty afterwards;
  // otherwise it may work from stale contents.
  lib().surface_flush(surface.get());
  unsigned char* data = lib().image_surface_get_data(surface.get());
  const int stride = lib().image_surface_get_stride(surface.get());
  for (int y = 0; y < image.height; ++y) {
    // Rows are found by Cairo's stride, while the source image is packed without gaps at four
    // bytes a pixel.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* in = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      const uint32_t a = in[3];
      // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
      row[x] = a << 24 | premultiply(in[0]) << 16 | premultiply(in[1]) << 8 | premultiply(in[2]);
    }
  }
  lib().surface_mark_dirty(surface.get());
  lib().set_source_surface(cr, surface.get(), layer.origin.x, layer.origin.y);
  lib().paint(cr);
}

}  // namespace

std::expected<Image, std::string> render(const DesktopModel& model, const Scope& scope) {
  if (!CairoLibrary::shared()) return std::unexpected("The desktop cannot be drawn: " + CairoLibrary::shared().error());
  // At least one pixel each way, so an empty region still gives a valid surface.
  const int width = std::max(1, scope.pixelWidth > 0 ? scope.pixelWidth
                                                     : static_cast<int>(std::lround(scope.region.size.width)));
  const int height = std::max(1, scope.pixelHeight > 0 ? scope.pixelHeight
                                                       : static_cast<int>(std::lround(scope.region.size.height)));
  // Cairo draws straight into the image's own pixels, cleared as a new
  // surface would be, so no second picture is made and copied.
  Image image;
  image.width = width;
  image.height = height;
  // Four bytes a pixel need no padding; should Cairo ever want some, the
  // picture could not be handed out as it lies.
  const int stride = lib().format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (stride != width * 4) return std::unexpected("The desktop cannot be drawn at " + std::to_string(width) + " pixels.");
  image.rgba.resize(static_cast<std::size_t>(stride) * height);
  // The surface borrows the image's buffer, so image.rgba must not be resized or moved until the
  // surface has been released.
  std::unique_ptr<cairo_surface_t, decltype(CairoLibrary::surface_destroy)> surface(
      lib().image_surface_create_for_data(image.rgba.data(), CAIRO_FORMAT_ARGB32, width, height, stride),
      lib().surface_destroy);
  std::unique_ptr<cairo_t, decltype(CairoLibrary::destroy)> context(lib().create(surface.get()), lib().destroy);
  cairo_t* cr = context.get();
  // The translation is applied to points first, then the scale. With a region starting at x = 100,
  // 400 points wide and drawn 800 pixels wide, x = 150 lands on pixel (150 - 100) * 2 = 100. An
  // empty region is left unscaled to avoid dividing by zero.
  if (scope.region.size.width > 0 && scope.region.size.height > 0)
    lib().scale(cr, width / scope.region.size.width, height / scope.region.size.height);
  lib().translate(cr, -scope.region.minX(), -scope.region.minY());

  // A single window is drawn without checking whether it is visible, and pixels it does not cover
  // stay transparent. An unknown id makes at() throw.
  if (scope.onlyWindow) {
    drawWindow(cr, model, model.nodes.at(*scope.onlyWindow));
  } else {
    fillRect(cr, scope.region, {0.23, 0.36, 0.52});
    // windowOrder runs from front to back, so it is walked in reverse. An unset includes function
    // lets every application through.
    for (auto it = model.windowOrder.rbegin(); it != model.windowOrder.rend(); ++it) {
      const SimNode& window = model.nodes.at(*it);
      if (!model.visible(*it) || (scope.includes && !scope.includes(window.pid))) continue;
      drawWindow(cr, model, window);
    }
    // Elements that live outside windows (the Dock, open menus of the menu bar).
    for (const auto& app : model.applications) {
      if (app.terminated || app.hidden || (scope.includes && !scope.includes(app.pid))) continue;
      // These come after all windows because they float above them; hitTest() checks them first
      // for the same reason.
      for (NodeId child : model.nodes.at(app.root).children) {
        const SimNode& node = model.nodes.at(child);
        if (!node.alive || model.isWindow(node)) continue;
        // A bar made by buildMenuBar() has no frame, so its strip is painted here before its
        // items.
        if (text(node, "AXRole") == "AXMenuBar") {
          // Only the frontmost application's menu bar is on screen, across the main display.
          if (app.pid != model.frontmost || model.displays.empty()) continue;
          const Rect main = model.displays.front().frame;
          fillRect(cr, {main.origin, {main.size.width, 24}}, {0.95, 0.95, 0.96});
        }
        drawElement(cr, model, node);
      }
    }
  }
  if (scope.overlay && scope.overlay->pixels) paintLayer(cr, *scope.overlay);
  // The context goes first, then the flush completes any pending drawing, so the bytes read below
  // are final.
  context.reset();
  lib().surface_flush(surface.get());
  surface.reset();

  // Cairo keeps premultiplied native-endian ARGB; the seam hands out straight
  // RGBA, converted where it lies. Opaque pixels, nearly all of a screen, are
  // only reordered.
  uint8_t* pixel = image.rgba.data();
  for (std::size_t i = 0, count = static_cast<std::size_t>(width) * height; i < count; ++i, pixel += 4) {
    uint32_t word;
    // The whole word is taken before its four bytes are overwritten, which is what makes
    // converting in place possible.
    std::memcpy(&word, pixel, 4);
    const uint32_t a = word >> 24;
    uint32_t r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF;
    if (a != 255) {
      // A channel of 100 at alpha 128 gives (25500 + 64) / 128 = 199. Alpha 0 is handled apart to
      // avoid dividing by zero, and the cap keeps the result within a byte.
      auto unpremultiply = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      r = unpremultiply(r), g = unpremultiply(g), b = unpremultiply(b);
    }
    pixel[0] = static_cast<uint8_t>(r), pixel[1] = static_cast<uint8_t>(g), pixel[2] = static_cast<uint8_t>(b);
    pixel[3] = static_cast<uint8_t>(a);
  }
  return image;
}

}  // namespace nurlo::Compositor
