/*
 * Covers the steps from a captured image to the bytes sent, and the list of applications kept out
 * of captures. Plain filled images go through encodeForRequest, and PNG results are decoded again
 * to read their size. No desktop is needed, since the image is handed in directly.
 */
#include "observation/screenshot_capture.h"

#include <gtest/gtest.h>

#include "observation/png_codec.h"

namespace nurlo {
namespace {

Image filled(int width, int height) {
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 200)};
  return image;
}

TEST(ScreenshotEncoding, ScaleCropAndFormat) {
  const Image display = filled(1600, 1001);
  struct Case {
    const char* name;
    ScreenshotRequest request;
    std::string mime;
    int width, height;
  };
  auto request = [](auto change) {
    ScreenshotRequest r;
    change(r);
    return r;
  };
  // The odd height makes narrowing inexact: 1001 * 800 / 1600 is 500.5, and 500 is expected. A
  // crop that lacks one of its four numbers, or lies outside the picture, leaves the whole picture
  // instead of failing.
  const Case cases[] = {
      {"narrowed", request([](auto& r) { r.maxWidth = 800; }), "image/png", 800, 500},
      {"maxWidth at the width", request([](auto& r) { r.maxWidth = 1600; }), "image/png", 1600, 1001},
      {"low quality is JPEG", request([](auto& r) { r.quality = 0.05; }), "image/jpeg", 0, 0},
      {"0.99 is PNG", request([](auto& r) { r.quality = 0.99; }), "image/png", 1600, 1001},
      {"1.5 is PNG", request([](auto& r) { r.quality = 1.5; }), "image/png", 1600, 1001},
      {"cropped", request([](auto& r) { r.x = 10, r.y = 20, r.width = 30, r.height = 40; }), "image/png", 30, 40},
      {"crop without width", request([](auto& r) { r.x = 10, r.y = 20, r.height = 40; }), "image/png", 1600, 1001},
      {"crop outside", request([](auto& r) { r.x = 2000, r.y = 20, r.width = 5, r.height = 5; }), "image/png", 1600, 1001},
      {"crop then narrowed",
       request([](auto& r) { r.x = 0, r.y = 0, r.width = 400, r.height = 300, r.maxWidth = 200; }), "image/png", 200, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto encoded = encodeForRequest(display, c.request);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->mimeType, c.mime);
    // The PNG decoder cannot read a JPEG, so that case stops at the type and its 0 x 0 size is
    // never compared.
    if (c.mime != "image/png") continue;
    auto decoded = PngCodec::decode(encoded->bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
  }
}

TEST(ScreenshotEncoding, PngRoundTripsAndGarbageDoesNotDecode) {
  Image image = filled(3, 2);
  // Byte 5 is the green of pixel (1, 0) and byte 23 the alpha of the last pixel, so a swapped
  // channel or a lost alpha breaks the equality.
  image.rgba[5] = 7;
  image.rgba[23] = 0;
  auto png = PngCodec::encode(image);
  ASSERT_TRUE(png);
  EXPECT_EQ(PngCodec::decode(*png), image);
  const std::vector<uint8_t> garbage = {1, 2, 3, 4};
  EXPECT_FALSE(PngCodec::decode(garbage));
}

// The bundle identifier or the name is enough by itself; the other may be missing.
TEST(ScreenshotProtection, BuiltInAndConfiguredNamesInAnyCase) {
  EXPECT_TRUE(isProtectedFromCapture("com.lastpass.LastPass", "LastPass"));
  EXPECT_TRUE(isProtectedFromCapture("COM.APPLE.MAIL", std::nullopt));
  EXPECT_TRUE(isProtectedFromCapture(std::nullopt, "Keychain Access"));
  EXPECT_FALSE(isProtectedFromCapture("com.example.Books", "Books"));
  EXPECT_FALSE(isProtectedFromCapture("", ""));
}

}  // namespace
}  // namespace nurlo
