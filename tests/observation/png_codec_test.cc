// PNG writing is lossless: what libpng reads back is every pixel that was
// captured, whatever the picture's size, and rows are read where they lie.
#include "observation/png_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "observation/image_ops.h"
#include "observation/screenshot_capture.h"
#include "platform/simulated/simulated_desktop.h"

namespace nurlo {
namespace {

// Text, buttons and flat areas, as screens are.
const char* kScene = R"json({
  "displays": [{"frame": [0, 0, 1440, 900]}],
  "applications": [
    {"pid": 701, "bundleId": "com.example.Books", "name": "Books", "frontmost": true,
     "windows": [{"title": "Ledger", "frame": [100, 100, 700, 500], "main": true, "children": [
       {"role": "AXStaticText", "value": "Invoice 2041, due on receipt", "frame": [20, 60, 400, 30]},
       {"role": "AXButton", "title": "Pay", "frame": [20, 120, 100, 30]}]}]},
    {"pid": 702, "bundleId": "com.example.Notes", "name": "Notes",
     "windows": [{"title": "Note", "frame": [900, 150, 400, 300]}]}]})json";

// The first pixel that differs, to say where a mismatch is.
std::string firstDifference(const Image& got, const Image& expected) {
  // The loop below indexes both buffers with one counter, so the sizes must agree first; a wrong
  // size is reported as such, not as a pixel.
  if (got.width != expected.width || got.height != expected.height)
    return std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
           std::to_string(expected.width) + "x" + std::to_string(expected.height);
  for (size_t i = 0; i < got.rgba.size(); ++i) {
    if (got.rgba[i] != expected.rgba[i]) {
      // Four bytes make a pixel and pixels run row by row: in a picture 1440 wide, byte 5770
      // belongs to pixel 1442, reported as (2, 1).
      const size_t pixel = i / 4;
      return "pixel (" + std::to_string(pixel % got.width) + ", " + std::to_string(pixel / got.width) + ")";
    }
  }
  return "";
}

// Each request goes through encodeForRequest and back through the decoder, and must equal the same
// crop or scaling made directly with ImageOps, which covers the request's geometry as well as the
// PNG writing.
TEST(PngCodec, CapturesDecodeToEveryPixelTheyHad) {
  auto desktop = SimulatedDesktop::fromSceneText(kScene).value();
  ScopedPlatform scope(desktop);
  const Image display = desktop->desktopImage({}).value();
  ASSERT_EQ(display.width, 1440);

  struct Case {
    const char* name;
    ScreenshotRequest request;
    Image expected;
  };
  ScreenshotRequest whole, cropped, scaled;
  cropped.x = 90, cropped.y = 95, cropped.width = 520, cropped.height = 310;
  scaled.maxWidth = 800;
  // The crop starts 10 pixels left of the Books window and 5 above it, so it takes in the window's
  // corner and what lies around it. Narrowing 1440 x 900 to 800 gives a height of 900 * 800 / 1440
  // = 500.
  const Case cases[] = {
      {"display", whole, display},
      {"cropped region", cropped, ImageOps::crop(display, {{90, 95}, {520, 310}}).value()},
      {"scaled", scaled, ImageOps::scaled(display, 800, 500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto encoded = encodeForRequest(display, c.request);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->mimeType, "image/png");
    auto decoded = PngCodec::decode(encoded->bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(firstDifference(*decoded, c.expected), "");
  }
}

// Whatever the compression choice, and whether rows repeat, carry alpha,
// or make more bytes than the writer first set aside, every pixel comes back.
TEST(PngCodec, EveryCompressionChoiceKeepsEveryPixel) {
  auto desktop = SimulatedDesktop::fromSceneText(kScene).value();
  ScopedPlatform scope(desktop);
  const Image display = desktop->desktopImage({}).value();
  auto made = [](int width, int height, auto pixel) {
    Image image{width, height, {}};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::array<uint8_t, 4> rgba = pixel(x, y);
        image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
      }
    return image;
  };
  // The seed is fixed, so a failure comes back with the same bytes on the next run.
  std::mt19937 random(54);
  std::vector<uint8_t> noise(301 * 203 * 4);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  struct Picture {
    const char* name;
    Image image;
  };
  const Picture pictures[] = {
      {"window over the desktop", ImageOps::crop(display, {{60, 80}, {520, 310}}).value()},
      {"translucent bands", made(97, 64, [](int x, int y) {
         // Red and blue stay within a byte, at most 192 and 210. Within a band of eight rows each
         // row equals the one above, and from row 32 alpha runs from 0 to 96, so even the colour
         // under a fully transparent pixel must survive.
         return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 2), 40, static_cast<uint8_t>(y / 8 * 30),
                                       static_cast<uint8_t>(y < 32 ? 255 : x)};
       })},
      // Incompressible, with runs between: far more bytes than screens make.
      {"noise, every third row repeated", made(301, 203, [&](int x, int y) {
         // Rows 0 and 1 are the same, row 2 differs, rows 3 and 4 are the same, and so on; the
         // last row, 202, reads row 201.
         const size_t row = static_cast<size_t>(y % 3 == 1 ? y - 1 : y);
         const uint8_t* p = &noise[(row * 301 + static_cast<size_t>(x)) * 4];
         return std::array<uint8_t, 4>{p[0], p[1], p[2], 255};
       })},
      {"one pixel", made(1, 1, [](int, int) { return std::array<uint8_t, 4>{9, 8, 7, 255}; })},
      {"one column", made(1, 40, [](int, int y) {
         return std::array<uint8_t, 4>{static_cast<uint8_t>(y / 10), 0, 0, 200};
       })},
  };
  constexpr int kRunLength = 3, kFiltered = 1;  // zlib's strategies
  struct Choice {
    const char* name;
    PngCodec::Settings settings;
  };
  // The values are the zlib level, the strategy, the row filter (1 to 4 are PNG's own numbers for
  // sub, up, average and Paeth), whether repeated rows are treated specially, and the match
  // table's size, which keeps its default where it is left out.
  const Choice choices[] = {
      {"the defaults", {}},
      {"sub", {1, 0, 1, true}},
      {"up", {1, 0, 2, true}},
      {"average", {1, 0, 3, true}},
      {"Paeth", {1, 0, 4, true}},
      {"repeated rows like any other", {1, 0, 0, false}},
      {"run-length coded, sub", {1, kRunLength, 1, true}},
      {"level 9, filtered, Paeth, the largest match table", {9, kFiltered, 4, true, 9}},
      {"the smallest match table", {1, 0, 0, true, 1}},
  };
  for (const Picture& picture : pictures) {
    for (const Choice& choice : choices) {
      SCOPED_TRACE(std::string(picture.name) + ", " + choice.name);
      auto png = PngCodec::encode(picture.image, choice.settings);
      ASSERT_TRUE(png);
      auto decoded = PngCodec::decode(*png);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(firstDifference(*decoded, picture.image), "");
    }
  }
}

TEST(PngCodec, RowsAreReadWhereTheyLieInEachLayout) {
  // 3 x 2 pixels in rows of 16 bytes, the last 4 of each row unused.
  const uint8_t colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {250, 251, 252}, {0, 0, 0}};
  auto rowsOf = [&](PngCodec::PixelRows::Layout layout, uint8_t alpha) {
    // The filler shows up if rows are taken as packed: three pixels fill 12 bytes, so the second
    // row would be read from byte 12, which holds 0xEE, instead of byte 16.
    std::vector<uint8_t> bytes(32, 0xEE);
    for (int i = 0; i < 6; ++i) {
      uint8_t* p = &bytes[static_cast<size_t>(i / 3) * 16 + static_cast<size_t>(i % 3) * 4];
      const uint8_t* c = colours[i];
      if (layout == PngCodec::PixelRows::Layout::rgba) {
        p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = alpha;
      } else {
        // The native layouts are defined by the 32-bit word, not by byte order, so the word is
        // built by shifts and copied whole. Red with alpha 0x33 is 0x33FF0000, which a
        // little-endian machine stores as 00 00 FF 33.
        const uint32_t word = (static_cast<uint32_t>(alpha) << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
        std::memcpy(p, &word, 4);
      }
    }
    return bytes;
  };
  auto expected = [&](uint8_t alpha) {
    Image image{3, 2, {}};
    for (const auto& c : colours) image.rgba.insert(image.rgba.end(), {c[0], c[1], c[2], alpha});
    return image;
  };
  struct Case {
    const char* name;
    PngCodec::PixelRows::Layout layout;
    uint8_t alpha;
    // No value here means that encode must decline the rows instead of writing a picture.
    std::optional<Image> decoded;
  };
  using Layout = PngCodec::PixelRows::Layout;
  // Cairo's ARGB words hold colours already multiplied by alpha, while PNG stores them
  // unmultiplied. At alpha 255 the two are equal and the rows can be written as they are; at 128
  // they are not, and encode gives no value.
  const Case cases[] = {
      {"opaque RGBA", Layout::rgba, 255, expected(255)},
      {"translucent RGBA keeps its alpha", Layout::rgba, 128, expected(128)},
      {"Cairo RGB ignores its top byte", Layout::nativeXrgb, 0x33, expected(255)},
      {"opaque Cairo ARGB", Layout::nativeArgb, 255, expected(255)},
      {"translucent Cairo ARGB is left to the caller", Layout::nativeArgb, 128, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = rowsOf(c.layout, c.alpha);
    auto png = PngCodec::encode(PngCodec::PixelRows{bytes.data(), 3, 2, 16, c.layout});
    ASSERT_EQ(png.has_value(), c.decoded.has_value());
    if (png) {
      // Both sides are optionals, so a picture that fails to decode counts as a mismatch here too.
      EXPECT_EQ(PngCodec::decode(*png), c.decoded);
    }
  }
}

}  // namespace
}  // namespace nurlo
