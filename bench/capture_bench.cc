// How long seeing the screen takes on the simulated desktop, in milliseconds
// (medians): for the default desktop (1440 x 900) and a 1600 x 1001 window
// full of text, the capture itself, the PNG and the JPEG (quality 0.5)
// encoding of it with the bytes each makes, and the whole capture request
// as the Screenshot tool runs it; then one recognition pass over a window
// (the first, which loads Tesseract and its languages, reported apart).
// With --choices it also times the PNG encoder's compression choices on both
// pictures; given a nurlo binary it times Screenshot calls over stdio as one
// client makes them, on the default desktop.
// Usage: capture_bench [repetitions] [--choices] [path-to-nurlo]
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/stdio_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accessibility/element_registry.h"
#include "observation/jpeg_encoder.h"
#include "observation/png_codec.h"
#include "observation/screenshot_capture.h"
#include "observation/text_recognition_tool.h"
#include "platform/simulated/simulated_desktop.h"

namespace {

using namespace nurlo;
using Stopwatch = std::chrono::steady_clock;

// Two columns of ledger lines filling a window as large as its display.
std::string textHeavyScene() {
  nlohmann::json lines = nlohmann::json::array();
  for (int row = 0; row < 46; ++row) {
    for (int column = 0; column < 2; ++column) {
      lines.push_back({{"role", "AXStaticText"},
                       {"value", "Invoice " + std::to_string(2041 + row * 2 + column) +
                                     "  due on receipt, payable within thirty days  " + std::to_string(17 * row + 3) +
                                     ".50 EUR"},
                       {"frame", {20 + column * 790, 40 + row * 20, 760, 18}}});
    }
  }
  nlohmann::json scene = {
      {"displays", {{{"frame", {0, 0, 1600, 1001}}}}},
      {"applications",
       {{{"pid", 701}, {"bundleId", "com.example.Books"}, {"name", "Books"}, {"frontmost", true},
         {"windows", {{{"title", "Ledger"}, {"frame", {0, 0, 1600, 1001}}, {"main", true}, {"children", lines}}}}}}}};
  return scene.dump();
}

template <typename Body>
double milliseconds(Body body) {
  const auto start = Stopwatch::now();
  body();
  return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

template <typename Body>
double median(int repetitions, Body body) {
  std::vector<double> samples;
  for (int i = 0; i < repetitions; ++i) samples.push_back(milliseconds(body));
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

void row(const std::string& label, double ms, size_t bytes = 0) {
  if (bytes) std::printf("  %-44s %9.2f ms  %9.1f KB\n", label.c_str(), ms, bytes / 1024.0);
  else std::printf("  %-44s %9.2f ms\n", label.c_str(), ms);
}

// The picture exactly as the Screenshot tool captures it before encoding.
Image capture(const ScreenshotRequest& request) {
  ScreenCapture& screen = platform().screenCapture();
  ShareableContent content = screen.shareableContent(true).value();
  CaptureConfiguration configuration;
  if (request.scope == "window") {
    const ShareableWindow& window = content.windows.front();
    configuration.width = static_cast<int>(window.frame.size.width);
    configuration.height = static_cast<int>(window.frame.size.height);
    return screen.captureImage({CaptureFilter::Window{window.windowId}}, configuration).value();
  }
  const ShareableDisplay& display = content.displays.front();
  configuration.width = display.width;
  configuration.height = display.height;
  return screen.captureImage({CaptureFilter::DisplayExcluding{display.displayId, {}}}, configuration).value();
}

void measure(const char* name, const ScreenshotRequest& request, int repetitions) {
  Image image = capture(request);
  std::printf("%s (%d x %d)\n", name, image.width, image.height);
  row("capture", median(repetitions, [&] { (void)capture(request); }));
  std::vector<uint8_t> png, jpeg;
  row("PNG encode", median(repetitions, [&] { png = PngCodec::encode(image).value(); }), png.size());
  row("JPEG encode (quality 0.5)", median(repetitions, [&] { jpeg = JpegEncoder::encode(image, 0.5).value(); }),
      jpeg.size());
  const double pngRoute = median(repetitions, [&] { (void)captureScreenshot(request); });
  ScreenshotRequest asJpeg = request;
  asJpeg.quality = 0.5;
  const double jpegRoute = median(repetitions, [&] { (void)captureScreenshot(asJpeg); });
  ScreenshotRequest narrow = request;
  narrow.maxWidth = 800;
  row("capture + PNG", pngRoute);
  row("capture + JPEG 0.5", jpegRoute);
  row("capture + maxWidth 800 + PNG", median(repetitions, [&] { (void)captureScreenshot(narrow); }));
  std::printf("  %-44s %9.2f\n", "PNG route / JPEG route", pngRoute / jpegRoute);
}

// Every combination worth trying on screen content, for choosing the defaults.
void choices(const char* name, const ScreenshotRequest& request, int repetitions) {
  const Image image = capture(request);
  std::printf("%s: PNG choices (level, strategy, filter)\n", name);
  struct Filter {
    const char* name;
    int bits;
  };
  const Filter filters[] = {{"none", 0x08}, {"sub", 0x10}, {"up", 0x20}, {"paeth", 0x80}, {"adaptive", 0xF8}};
  struct Strategy {
    const char* name;
    int value;
  };
  const Strategy strategies[] = {{"default", 0}, {"filtered", 1}, {"rle", 3}};
  for (int level : {1, 2, 3, 6}) {
    for (const Strategy& strategy : strategies) {
      if (strategy.value == 3 && level != 1) continue;  // run-length coding ignores the level
      for (const Filter& filter : filters) {
        const PngCodec::Settings settings{level, strategy.value, filter.bits};
        std::vector<uint8_t> png;
        const double ms = median(repetitions, [&] { png = PngCodec::encode(image, settings).value(); });
        row(std::to_string(level) + " " + strategy.name + " " + filter.name, ms, png.size());
      }
    }
  }
}

// Screenshot calls as one client makes them: a worker on the default desktop
// with a home of its own, confirming everything, one request in flight.
void overStdio(const std::string& binary, int repetitions) {
  char folder[] = "/tmp/capture-bench-XXXXXX";
  if (!mkdtemp(folder)) return;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "HOME=", 5) != 0 && std::strncmp(*entry, "NURLO_SCENE=", 12) != 0 &&
        std::strncmp(*entry, "QORVEL_CONFIRM=", 15) != 0)
      environment.push_back(*entry);
  environment.push_back(std::string("HOME=") + folder);
  environment.push_back("QORVEL_CONFIRM=allow");
  {
    bench::StdioPeer worker({binary}, environment);
    worker.call("initialize",
                R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}})");
    std::printf("Screenshot over stdio, default desktop\n");
    auto call = [&](const char* arguments) {
      const std::string params = std::string(R"({"name":"Screenshot","arguments":)") + arguments + "}";
      (void)worker.call("tools/call", params);  // warm
      return median(repetitions, [&] { (void)worker.call("tools/call", params); });
    };
    const double png = call("{}");
    const double jpeg = call(R"({"quality":0.5})");
    row("Screenshot {}", png);
    row("Screenshot {\"quality\": 0.5}", jpeg);
    row("Screenshot {\"maxWidth\": 800}", call(R"({"maxWidth":800})"));
    std::printf("  %-44s %9.2f\n", "PNG call / JPEG call", png / jpeg);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 5;
  bool withChoices = false;
  std::string binary;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--choices") withChoices = true;
    else if (std::isdigit(static_cast<unsigned char>(argument[0]))) repetitions = std::max(1, std::atoi(argv[i]));
    else binary = argument;
  }
  signal(SIGPIPE, SIG_IGN);

  ScreenshotRequest display;
  ScreenshotRequest window;
  window.scope = "window";
  auto desktop = SimulatedDesktop::makeDefault();
  auto ledger = SimulatedDesktop::fromSceneText(textHeavyScene()).value();
  {
    ScopedPlatform scope(desktop);
    measure("default desktop", display, repetitions);
  }
  {
    ScopedPlatform scope(ledger);
    // The window itself, as inspect_application would hand it out.
    auto windows = ledger->copyAttributeValue(ledger->applicationElement(701), "AXWindows");
    window.windowId = ElementRegistry::shared().registerElement(std::get<std::vector<AXElement>>(*windows).front());
    measure("text-heavy window", window, repetitions);
  }
  if (withChoices) {
    {
      ScopedPlatform scope(desktop);
      choices("default desktop", display, repetitions);
    }
    ScopedPlatform scope(ledger);
    choices("text-heavy window", window, repetitions);
  }
  if (!binary.empty()) overStdio(binary, repetitions);

  ScopedPlatform scope(ledger);
  auto capture = captureScreenshot(window);
  if (!capture) {
    std::fprintf(stderr, "window capture failed: %s\n", capture.error().c_str());
    return 1;
  }
  auto image = PngCodec::decode(capture->bytes).value();
  std::printf("recognition\n");
  row("first pass (loads Tesseract)", milliseconds([&] { (void)recognizeText(image, "en"); }));
  row("a 1600 x 1001 window of text", median(std::max(1, repetitions / 5), [&] { (void)recognizeText(image, "en"); }));
  return 0;
}
