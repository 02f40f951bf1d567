// How long seeing the screen takes on the simulated desktop: a full-display
// capture encoded as PNG and as JPEG, and one recognition pass over a window,
// in milliseconds (the first recognition, which loads Tesseract and its
// languages, is reported apart).
// Usage: capture_bench [repetitions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "accessibility/element_registry.h"
#include "observation/png_codec.h"
#include "observation/screenshot_capture.h"
#include "observation/text_recognition_tool.h"
#include "platform/simulated/simulated_desktop.h"

namespace {

using namespace nurlo;
using Stopwatch = std::chrono::steady_clock;

const char* kScene = R"json({
  "displays": [{"frame": [0, 0, 1600, 1001]}],
  "applications": [
    {"pid": 701, "bundleId": "com.example.Books", "name": "Books", "frontmost": true,
     "windows": [{"title": "Ledger", "frame": [100, 100, 700, 500], "main": true, "children": [
       {"role": "AXStaticText", "value": "Invoice 2041", "frame": [20, 60, 300, 30]},
       {"role": "AXStaticText", "value": "Due on receipt, payable within thirty days", "frame": [20, 100, 600, 30]},
       {"role": "AXButton", "title": "Pay", "frame": [20, 160, 100, 30]}]}]}]})json";

template <typename Body>
double milliseconds(Body body) {
  const auto start = Stopwatch::now();
  body();
  return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

template <typename Body>
void report(const char* label, int repetitions, Body body) {
  double total = 0;
  for (int i = 0; i < repetitions; ++i) total += milliseconds(body);
  std::printf("%-40s %6d runs  %10.1f ms each\n", label, repetitions, total / repetitions);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto desktop = SimulatedDesktop::fromSceneText(kScene).value();
  ScopedPlatform scope(desktop);

  ScreenshotRequest display;
  report("display capture + PNG (1600 x 1001)", repetitions, [&] { (void)captureScreenshot(display); });
  ScreenshotRequest jpeg;
  jpeg.quality = 0.8;
  report("display capture + JPEG 0.8 (1600 x 1001)", repetitions, [&] { (void)captureScreenshot(jpeg); });

  ScreenshotRequest window;
  window.scope = "window";
  // The window itself, as inspect_application would hand it out.
  auto app = desktop->applicationElement(701);
  auto windows = desktop->copyAttributeValue(app, "AXWindows");
  window.windowId = ElementRegistry::shared().registerElement(std::get<std::vector<AXElement>>(*windows).front());
  auto capture = captureScreenshot(window);
  if (!capture) {
    std::fprintf(stderr, "window capture failed: %s\n", capture.error().c_str());
    return 1;
  }
  auto image = PngCodec::decode(capture->bytes).value();
  std::printf("%-40s %6d runs  %10.1f ms\n", "first recognition (loads Tesseract)", 1,
              milliseconds([&] { (void)recognizeText(image, "en"); }));
  report("recognition of a 700 x 500 window", repetitions, [&] { (void)recognizeText(image, "en"); });
  auto whole = PngCodec::decode(captureScreenshot(display)->bytes).value();
  report("recognition of the 1600 x 1001 display", std::max(1, repetitions / 5),
         [&] { (void)recognizeText(whole, "en"); });
  return 0;
}
