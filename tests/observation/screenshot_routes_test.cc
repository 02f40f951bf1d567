/*
 * Runs captureScreenshot against a simulated desktop to check which picture each scope leads to,
 * and the error text when there is none. The fixture installs a scene as the process's platform
 * before each test, and a test may replace it through use(). Pictures are told apart mostly by
 * their decoded size, since the displays and windows have different widths.
 */
#include <gtest/gtest.h>

#include "accessibility/element_registry.h"
#include "observation/png_codec.h"
#include "observation/screenshot_capture.h"
#include "platform/simulated/simulated_desktop.h"

namespace nurlo {
namespace {

// Two displays side by side; Books has two windows of its own.
const char* kScene = R"json({
  "displays": [{"frame": [0, 0, 1440, 900]}, {"frame": [1440, 0, 1000, 700]}],
  "applications": [
    {"pid": 701, "bundleId": "com.example.Books", "name": "Books", "frontmost": true,
     "windows": [{"title": "Ledger", "frame": [100, 100, 700, 500], "main": true},
                 {"title": "Archive", "frame": [200, 150, 300, 200]}]},
    {"pid": 702, "bundleId": "com.example.Notes", "name": "Notes",
     "windows": [{"title": "Note", "frame": [900, 100, 400, 300]}]}]})json";

class ScreenshotRoutes : public ::testing::Test {
 protected:
  void SetUp() override { use(kScene); }
  void use(const std::string& scene) {
    scope.reset();  // the previous desktop's scope puts the process's platform back first
    desktop = SimulatedDesktop::fromSceneText(scene).value();
    scope = std::make_unique<ScopedPlatform>(desktop);
  }
  // A failed capture is recorded with its error and gives an empty image, so the caller's size
  // check fails as well.
  static Image decoded(const ScreenshotCapture& capture) {
    EXPECT_TRUE(capture) << (capture ? "" : capture.error());
    return capture ? PngCodec::decode(capture->bytes).value_or(Image{}) : Image{};
  }
  // Requests name a window by its id in the shared element registry, so the window is registered
  // here first; index follows the order of the application's AXWindows.
  int64_t windowId(pid_t pid, size_t index) {
    auto windows = desktop->copyAttributeValue(desktop->applicationElement(pid), "AXWindows");
    return ElementRegistry::shared().registerElement(std::get<std::vector<AXElement>>(*windows).at(index));
  }

  // The scope is declared after the desktop, so it is destroyed first and the platform is put back
  // while this pointer still holds the desktop.
  std::shared_ptr<SimulatedDesktop> desktop;
  std::unique_ptr<ScopedPlatform> scope;
};

TEST_F(ScreenshotRoutes, DisplayIndexIsKeptWithinTheDisplays) {
  struct Case {
    std::optional<int64_t> index;
    int width;
  };
  // Out of range goes to the nearest end: 7 becomes display 1, 1000 wide, and -3 becomes display
  // 0, 1440 wide, which is also the choice when no index is given.
  for (const Case& c : {Case{7, 1000}, Case{-3, 1440}, Case{std::nullopt, 1440}, Case{1, 1000}}) {
    ScreenshotRequest request;
    request.displayIndex = c.index;
    EXPECT_EQ(decoded(captureScreenshot(request)).width, c.width);
  }
}

TEST_F(ScreenshotRoutes, WindowsAndApplications) {
  ScreenshotRequest request;
  request.scope = "window";
  request.windowId = windowId(701, 1);  // Archive, not the application's first window
  EXPECT_EQ(decoded(captureScreenshot(request)).width, 300);
  // With neither a window id nor an application the capture fails, although Books is frontmost and
  // has windows; an id that leads to no window gets the same answer.
  request.windowId.reset();
  EXPECT_EQ(captureScreenshot(request).error(),
            "Could not resolve a capturable window. Pass windowId from inspect_application.");
  request.windowId = 424242;
  EXPECT_EQ(captureScreenshot(request).error(),
            "Could not resolve a capturable window. Pass windowId from inspect_application.");

  request.scope = "application";
  // The name matches whatever its case, and the picture is the whole display's width, not the 400
  // of the Note window.
  request.app = "notes";
  const Image notes = decoded(captureScreenshot(request));
  EXPECT_EQ(notes.width, 1440);
  // Only Notes is drawn: Books' window body at (400, 300) shows the background.
  const uint8_t* books = &notes.rgba[(300 * 1440 + 400) * 4];
  // The background has clearly more blue than red, which tells it from a window body.
  EXPECT_GT(books[2], books[0] + 40);
  request.app = "Nowhere";
  EXPECT_EQ(captureScreenshot(request).error(), "Could not resolve application Nowhere for capture.");
  request.app.reset();
  EXPECT_EQ(captureScreenshot(request).error(), "Could not resolve application  for capture.");
}

TEST_F(ScreenshotRoutes, OlderSystemsTakeTheWholeDesktopWhateverTheScope) {
  desktop->setScreenshotManagerAvailable(false);
  ScreenshotRequest request;
  request.scope = "window";
  // The same request without a window id fails in the test above; here it gives both displays
  // together, 1440 + 1000 = 2440 wide. The crop that follows is still applied to that picture.
  EXPECT_EQ(decoded(captureScreenshot(request)).width, 2440);
  request.x = 10, request.y = 10, request.width = 50, request.height = 60;
  EXPECT_EQ(decoded(captureScreenshot(request)).height, 60);
}

TEST_F(ScreenshotRoutes, NoDisplayIsSaid) {
  use(R"json({"displays": [], "applications": []})json");
  // No index is asked for, so the message names the default, 0.
  auto capture = captureScreenshot(ScreenshotRequest{});
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "No display 0.");
}

}  // namespace
}  // namespace nurlo
