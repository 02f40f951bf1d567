// How long seeing the screen takes on the simulated desktop, in milliseconds
// (medians): for the default desktop (1440 x 900) and a 1600 x 1001 window
// full of text, the capture itself, the PNG encoding of it as written now and
// as libpng's simplified writer wrote it before, the JPEG (quality 0.5)
// encoding, with the bytes each makes, and the whole capture request as the
// Screenshot tool runs it, the encoders taking turns round by round; then one
// recognition pass over a window (the first, which loads Tesseract and its
// languages, reported apart).
// With --choices it also times the PNG encoder's compression choices on both
// pictures. Given nurlo binaries it times Screenshot calls over stdio as one
// client makes them, on the default desktop, the binaries taking turns call
// by call; the first is compared with each other one.
// --no-recognition leaves the recognition pass out.
// Usage: capture_bench [repetitions] [--choices] [--no-recognition] [nurlo ...]
#include <signal.h>
#include <stdlib.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include "support/stdio_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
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
#include "support/system_library.h"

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

double medianOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <typename Body>
double median(int repetitions, Body body) {
  std::vector<double> samples;
  for (int i = 0; i < repetitions; ++i) samples.push_back(milliseconds(body));
  return medianOf(samples);
}

void row(const std::string& label, double ms, size_t bytes = 0) {
  if (bytes) std::printf("  %-48s %9.2f ms  %9.1f KB\n", label.c_str(), ms, bytes / 1024.0);
  else std::printf("  %-48s %9.2f ms\n", label.c_str(), ms);
}

void ratio(const std::string& label, double value) { std::printf("  %-48s %9.2f\n", label.c_str(), value); }

// The PNG writer as it was: libpng's simplified interface, run once to
// measure the image and once more to write it, every row filtered all five
// ways at zlib's default level.
struct SimplifiedPngWriter {
  decltype(&::png_image_write_to_memory) write_to_memory;
  decltype(&::png_image_free) free;
};

std::vector<uint8_t> pngAsBefore(const Image& image) {
  static const auto png = SystemLibrary::load<SimplifiedPngWriter>(
                              "libpng16.so.16", [](SymbolBinder& bind, SimplifiedPngWriter& table) {
                                bind(table.write_to_memory, "png_image_write_to_memory");
                                bind(table.free, "png_image_free");
                              })
                              .value();
  png_image header;
  std::memset(&header, 0, sizeof header);
  header.version = PNG_IMAGE_VERSION;
  header.width = static_cast<png_uint_32>(image.width);
  header.height = static_cast<png_uint_32>(image.height);
  header.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  std::vector<uint8_t> bytes;
  if (png.write_to_memory(&header, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) {
    bytes.resize(size);
    if (!png.write_to_memory(&header, bytes.data(), &size, 0, image.rgba.data(), 0, nullptr)) size = 0;
    bytes.resize(size);
  }
  png.free(&header);
  return bytes;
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

// Every step in turn, round after round, so that a slower stretch of the
// machine weighs on all of them alike.
void measure(const char* name, const ScreenshotRequest& request, int repetitions) {
  const Image image = capture(request);
  std::printf("%s (%d x %d)\n", name, image.width, image.height);
  ScreenshotRequest asJpeg = request, narrow = request;
  asJpeg.quality = 0.5;
  narrow.maxWidth = 800;
  std::vector<uint8_t> before, after, jpeg;
  std::vector<double> captures, befores, afters, jpegs, pngRoutes, jpegRoutes, narrowRoutes;
  for (int i = 0; i < repetitions; ++i) {
    captures.push_back(milliseconds([&] { (void)capture(request); }));
    befores.push_back(milliseconds([&] { before = pngAsBefore(image); }));
    afters.push_back(milliseconds([&] { after = PngCodec::encode(image).value(); }));
    jpegs.push_back(milliseconds([&] { jpeg = JpegEncoder::encode(image, 0.5).value(); }));
    pngRoutes.push_back(milliseconds([&] { (void)captureScreenshot(request); }));
    jpegRoutes.push_back(milliseconds([&] { (void)captureScreenshot(asJpeg); }));
    narrowRoutes.push_back(milliseconds([&] { (void)captureScreenshot(narrow); }));
  }
  row("capture", medianOf(captures));
  row("PNG encode, before (libpng simplified writer)", medianOf(befores), before.size());
  row("PNG encode, now", medianOf(afters), after.size());
  row("JPEG encode (quality 0.5)", medianOf(jpegs), jpeg.size());
  ratio("PNG encode / JPEG encode, before", medianOf(befores) / medianOf(jpegs));
  ratio("PNG encode / JPEG encode, now", medianOf(afters) / medianOf(jpegs));
  std::printf("  %-48s %9s\n", "PNG now decodes to every captured pixel",
              PngCodec::decode(after) == image && PngCodec::decode(before) == image ? "yes" : "NO");
  row("capture + PNG", medianOf(pngRoutes));
  row("capture + JPEG 0.5", medianOf(jpegRoutes));
  row("capture + maxWidth 800 + PNG", medianOf(narrowRoutes));
  ratio("PNG route / JPEG route", medianOf(pngRoutes) / medianOf(jpegRoutes));
}

// Every combination worth trying on screen content, for choosing the
// defaults; each round tries every one, so drift weighs on all alike.
void choices(const char* name, const ScreenshotRequest& request, int repetitions) {
  const Image image = capture(request);
  std::printf("%s: PNG choices (repeated rows, level, strategy, filter of the others)\n", name);
  struct Named {
    const char* name;
    int value;
  };
  const Named filters[] = {{"none", 0}, {"sub", 1}, {"up", 2}, {"paeth", 4}};
  const Named strategies[] = {{"default", Z_DEFAULT_STRATEGY}, {"filtered", Z_FILTERED}, {"rle", Z_RLE}};
  struct Choice {
    std::string label;
    PngCodec::Settings settings;
    std::vector<double> samples;
    size_t bytes = 0;
  };
  std::vector<Choice> all;
  for (bool runs : {true, false})
    for (int level : {1, 2, 3, 4, 6})
      for (const Named& strategy : strategies) {
        // Run-length coding ignores the level; filtering only changes levels 4 up.
        if ((strategy.value == Z_RLE && level != 1) || (strategy.value == Z_FILTERED && level < 4)) continue;
        for (const Named& filter : filters)
          all.push_back({std::string(runs ? "as runs " : "as rows ") + std::to_string(level) + " " + strategy.name +
                             " " + filter.name,
                         {level, strategy.value, filter.value, runs, PngCodec::Settings{}.memoryLevel}});
      }
  for (int memoryLevel : {4, 6, 7, 8, 9}) {
    PngCodec::Settings settings;
    settings.memoryLevel = memoryLevel;
    all.push_back({"the defaults at memory level " + std::to_string(memoryLevel), settings});
  }
  for (int i = 0; i < repetitions; ++i)
    for (Choice& choice : all)
      choice.samples.push_back(
          milliseconds([&] { choice.bytes = PngCodec::encode(image, choice.settings).value().size(); }));
  for (const Choice& choice : all) row(choice.label, medianOf(choice.samples), choice.bytes);
}

// Screenshot calls as one client makes them: a worker on the default desktop
// with a home of its own, confirming everything, one request in flight; the
// binaries take turns call by call.
void overStdio(const std::vector<std::string>& binaries, int repetitions) {
  std::vector<std::string> folders;
  std::vector<std::unique_ptr<bench::StdioPeer>> workers;
  for (const std::string& binary : binaries) {
    char folder[] = "/tmp/capture-bench-XXXXXX";
    if (!mkdtemp(folder)) return;
    folders.push_back(folder);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
      if (std::strncmp(*entry, "HOME=", 5) != 0 && std::strncmp(*entry, "NURLO_SCENE=", 12) != 0 &&
          std::strncmp(*entry, "QORVEL_CONFIRM=", 15) != 0)
        environment.push_back(*entry);
    environment.push_back(std::string("HOME=") + folder);
    environment.push_back("QORVEL_CONFIRM=allow");
    workers.push_back(std::make_unique<bench::StdioPeer>(std::vector<std::string>{binary}, environment));
    workers.back()->call("initialize",
                         R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}})");
  }
  std::printf("Screenshot over stdio, default desktop\n");
  for (size_t b = 0; b < binaries.size(); ++b) std::printf("  [%zu] %s\n", b, binaries[b].c_str());
  const char* calls[] = {"{}", R"({"quality":0.5})", R"({"maxWidth":800})"};
  const char* labels[] = {"Screenshot {}", "Screenshot {\"quality\": 0.5}", "Screenshot {\"maxWidth\": 800}"};
  // samples[call][binary]
  std::vector<std::vector<std::vector<double>>> samples(3, std::vector<std::vector<double>>(binaries.size()));
  for (int round = -1; round < repetitions; ++round) {  // the first round warms up
    for (int c = 0; c < 3; ++c) {
      const std::string params = std::string(R"({"name":"Screenshot","arguments":)") + calls[c] + "}";
      for (size_t b = 0; b < workers.size(); ++b) {
        std::string answer;
        const double ms = milliseconds([&] { answer = workers[b]->call("tools/call", params); });
        if (answer.find("\"image\"") == std::string::npos) {
          std::fprintf(stderr, "%s answered without an image: %.200s\n", binaries[b].c_str(), answer.c_str());
          std::exit(1);
        }
        if (round >= 0) samples[c][b].push_back(ms);
      }
    }
  }
  for (int c = 0; c < 3; ++c)
    for (size_t b = 0; b < binaries.size(); ++b)
      row(std::string(labels[c]) + (binaries.size() > 1 ? " [" + std::to_string(b) + "]" : ""),
          medianOf(samples[c][b]));
  for (size_t b = 0; b < binaries.size(); ++b)
    ratio("PNG call / JPEG call" + (binaries.size() > 1 ? " [" + std::to_string(b) + "]" : std::string()),
          medianOf(samples[0][b]) / medianOf(samples[1][b]));
  for (size_t b = 1; b < binaries.size(); ++b) {
    std::vector<double> paired;
    for (size_t i = 0; i < samples[0][0].size(); ++i) paired.push_back(samples[0][0][i] / samples[0][b][i]);
    ratio("Screenshot {} [0] / [" + std::to_string(b) + "], call by call", medianOf(paired));
  }
  workers.clear();
  for (const std::string& folder : folders) std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 5;
  bool withChoices = false, withRecognition = true;
  std::vector<std::string> binaries;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--choices") withChoices = true;
    else if (argument == "--no-recognition") withRecognition = false;
    else if (std::isdigit(static_cast<unsigned char>(argument[0]))) repetitions = std::max(1, std::atoi(argv[i]));
    else binaries.push_back(argument);
  }
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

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
  if (!binaries.empty()) overStdio(binaries, repetitions);
  if (!withRecognition) return 0;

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
