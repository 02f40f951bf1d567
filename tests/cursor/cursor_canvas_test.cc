#include "cursor/cursor_canvas.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "cursor/agent_cursor_overlay.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"
#include "testing/png_file.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {
namespace {

struct Pixel {
  int r, g, b, a;
};

Pixel at(const Image& image, int x, int y) {
  const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The drawn colour of a fill with alpha over nothing, within a small tolerance.
void expectNear(Pixel pixel, Pixel expected, int tolerance, const char* what) {
  EXPECT_NEAR(pixel.r, expected.r, tolerance) << what;
  EXPECT_NEAR(pixel.g, expected.g, tolerance) << what;
  EXPECT_NEAR(pixel.b, expected.b, tolerance) << what;
  EXPECT_NEAR(pixel.a, expected.a, tolerance) << what;
}

TEST(CursorCanvas, TrailRippleAndCaptionGeometry) {
  EXPECT_FALSE(CursorCanvas::trailSampleDrawn(0, 1));  // one sample draws no trail
  EXPECT_FALSE(CursorCanvas::trailSampleDrawn(0, 16));  // 0.3 × (1/16)² is below 0.012
  EXPECT_FALSE(CursorCanvas::trailSampleDrawn(2, 16));  // 0.3 × (3/16)² still is
  EXPECT_TRUE(CursorCanvas::trailSampleDrawn(3, 16));
  EXPECT_TRUE(CursorCanvas::trailSampleDrawn(0, 2));
  EXPECT_DOUBLE_EQ(CursorCanvas::trailAlpha(15, 16), 0.3);

  EXPECT_DOUBLE_EQ(CursorCanvas::rippleRadius(0), 5);
  EXPECT_DOUBLE_EQ(CursorCanvas::rippleRadius(0.55), 46);
  EXPECT_DOUBLE_EQ(CursorCanvas::rippleRadius(2), 46);

  CursorCanvas canvas;
  canvas.size = {1440, 900};
  canvas.label = "⏳ Waiting";
  canvas.labelWidth = 80;
  canvas.cursorPoint = {1410, 400};  // 30 points from the right edge
  EXPECT_EQ(canvas.captionPill(), (Rect{{1324, 440.8}, {80, 21}}));
  canvas.cursorPoint = {1306, 400};  // 1306 + 43.35 + 80 still clears the edge by 10
  EXPECT_EQ(canvas.captionPill(), (Rect{{1349.35, 440.8}, {80, 21}}));
  canvas.label.reset();
  EXPECT_EQ(canvas.captionPill(), std::nullopt);
}

TEST(CursorCanvas, DrawsTheArrowTrailRippleAndCaption) {
  CursorCanvas canvas;
  canvas.size = {400, 200};
  canvas.cursorPoint = {60, 40};
  canvas.glow = 0.2;
  const double now = 100;
  for (double x : {250, 280, 310, 340}) canvas.trail.push_back({{x, 60}, now});
  canvas.ripples.push_back({{200, 150}, now});
  canvas.label = "Hi";
  canvas.labelWidth = std::ceil(CursorArt::labelTextWidth("Hi")) + 20;
  canvas.labelAlpha = 1;

  const Image frame = canvas.render({{0, 0}, canvas.size}, now);
  TempDir dir;
  ASSERT_TRUE(writePng(dir.file("frame.png"), frame));
  std::ifstream png(dir.file("frame.png"), std::ios::binary);
  char signature[4] = {};
  png.read(signature, 4);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");

  // Inside the arrow, 10 arrow units down: the body gradient, mid-way from magenta to cyan.
  const Pixel body = at(frame, 68, 57);
  EXPECT_EQ(body.a, 255);
  EXPECT_GT(body.b, 215);
  EXPECT_GT(body.r, body.g);
  EXPECT_LT(body.g, 175);
  // The third of four trail samples: violet at 0.3 × (3/4)².
  expectNear(at(frame, 317, 75), {151, 131, 233, 43}, 6, "trail");
  // A ripple at its start: a violet disc at 0.18.
  expectNear(at(frame, 200, 150), {151, 131, 233, 46}, 6, "ripple disc");
  // The pill right of the arrow, left of its text: dark plum at 0.88 over its shadow.
  const Pixel pill = at(frame, 107, 92);
  EXPECT_LT(pill.r, 40);
  EXPECT_LT(pill.g, 30);
  EXPECT_LT(pill.b, 60);
  EXPECT_GT(pill.a, 215);
  EXPECT_EQ(at(frame, 395, 195).a, 0);
}

TEST(CursorCanvas, OverlayFrameShowsOnTheDesktopImage) {
  auto clock = std::make_shared<VirtualClock>();
  auto desktop = SimulatedDesktop::fromSceneText(R"({"displays": [{"frame": [0, 0, 640, 400]}]})", clock).value();
  AgentCursorOverlay overlay([&]() -> Platform& { return *desktop; });
  SimulatedFrameClock& frames = desktop->simulatedOverlay().simulatedFrameClock();

  const auto before = desktop->desktopImage({}).value();
  overlay.setStatus("📸 Taking a screenshot");
  overlay.follow(HumanPath({200, 100}, {200, 100}), MarkerKind::move);
  frames.runUntil(frames.mediaTime() + 1);
  const auto image = desktop->desktopImage({}).value();
  TempDir dir;
  ASSERT_TRUE(writePng(dir.file("desktop.png"), image));

  const Pixel body = at(image, 208, 117);
  EXPECT_GT(body.b, 215);
  EXPECT_GT(body.r, body.g);
  const Pixel pill = at(image, 200 + 47, 100 + 51);
  EXPECT_LT(pill.r, 45);
  EXPECT_LT(pill.g, 35);
  // Far from the cursor the desktop is as it was.
  const Pixel corner = at(image, 600, 20), cornerBefore = at(before, 600, 20);
  EXPECT_EQ(corner.r, cornerBefore.r);
  EXPECT_EQ(corner.b, cornerBefore.b);
}

}  // namespace
}  // namespace nurlo::testing
