// Seeing the screen as a client does over stdio: captures whose pixels are
// checked (protected applications absent on every route), JPEG, real
// recognition of drawn text, the annotated picture and read_text.
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "observation/png_codec.h"
#include "testing/nurlo_process.h"
#include "testing/process_readings.h"
#include "testing/repeated_text.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// Books in front, a password manager beside it, on one 1600 × 1001 display.
json baseScene() {
  return json::parse(R"json({
    "displays": [{"frame": [0, 0, 1600, 1001]}],
    "applications": [
      {"pid": 701, "bundleId": "com.example.Books", "name": "Books", "frontmost": true,
       "windows": [{"title": "Ledger", "frame": [100, 100, 700, 500], "main": true, "children": [
         {"role": "AXStaticText", "value": "Invoice 2041", "frame": [20, 300, 300, 30]},
         {"role": "AXStaticText", "value": "Total", "frame": [0, 70, 40, 20]},
         {"role": "AXStaticText", "value": "World", "frame": [32, 44, 30, 20]},
         {"role": "AXStaticText", "value": "again", "frame": [100, 48, 40, 20]},
         {"role": "AXStaticText", "value": "due", "frame": [43, 70, 30, 20]},
         {"role": "AXStaticText", "value": "Hello", "frame": [0, 40, 30, 20]},
         {"role": "AXButton", "title": "Pay", "frame": [20, 120, 100, 30]}]}]},
      {"pid": 702, "bundleId": "com.lastpass.LastPass", "name": "LastPass",
       "windows": [{"title": "Vault", "frame": [900, 100, 500, 400], "children": [
         {"role": "AXStaticText", "value": "Secret", "frame": [20, 60, 200, 30]}]}]}]})json");
}

class ScreenObservation : public ::testing::Test {
 protected:
  void start(const json& scene, std::map<std::string, std::string> env = {}) {
    std::ofstream(dir.file("scene.json")) << scene.dump();
    worker.reset();
    env.insert({{"NURLO_SCENE", dir.file("scene.json")}, {"QORVEL_CONFIRM", "allow"}});
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{.env = std::move(env)});
    worker->request("initialize", initializeParams());
  }

  // Recognition may take seconds on a loaded machine.
  ToolReply call(const std::string& name, json arguments = json::object()) {
    return callTool(*worker, name, std::move(arguments), std::chrono::seconds(90));
  }

  static const uint8_t* pixel(const Image& image, int x, int y) {
    return &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
  }

  TempDir dir;
  std::unique_ptr<NurloProcess> worker;
};

// The desktop background is blue; a window's body is near white.
bool isWindowBody(const uint8_t* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }
bool isBackground(const uint8_t* p) { return p[2] > p[0] + 40; }

TEST_F(ScreenObservation, DisplayCapturesLeaveProtectedApplicationsOutOnEveryRoute) {
  struct Route {
    const char* name;
    json switches;
  };
  const Route routes[] = {
      {"screenshot manager", json::object()},
      {"older system", {{"screenshotManager", false}}},
      {"shareable content error", {{"shareableContentError", "The stream failed."}}},
      {"capture error", {{"captureError", "The stream failed."}}},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    json scene = baseScene();
    scene.update(route.switches);
    start(scene);
    ToolReply reply = call("Screenshot", {{"maxWidth", 800}});
    std::string mime;
    auto image = PngCodec::decode(imageBytes(reply.result, &mime));
    ASSERT_TRUE(image) << reply.result.dump().substr(0, 300);
    EXPECT_FALSE(reply.isError);
    EXPECT_EQ(mime, "image/png");
    EXPECT_EQ(image->width, 800);
    EXPECT_EQ(image->height, 500);
    // Half scale: Books' body at (200, 300) → (100, 150); LastPass's at (1150, 300) → (575, 150).
    EXPECT_TRUE(isWindowBody(pixel(*image, 200, 150)));
    EXPECT_TRUE(isBackground(pixel(*image, 575, 150)));
  }
}

TEST_F(ScreenObservation, QualityChoosesJpegAndBadNumbersAreRefused) {
  start(baseScene());
  std::string mime;
  auto jpeg = imageBytes(call("Screenshot", {{"quality", 0.05}}).result, &mime);
  EXPECT_EQ(mime, "image/jpeg");
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // From 0.99 up a quality is clamped to 1.0 and gives a PNG of the whole
  // display, as no quality does, a percentage such as 60 included.
  for (std::optional<double> quality : {std::optional<double>(), {0.99}, {1.0}, {1.5}, {60.0}}) {
    SCOPED_TRACE(quality.value_or(-1));
    ToolReply reply = call("Screenshot", quality ? json{{"quality", *quality}} : json::object());
    EXPECT_FALSE(reply.isError) << reply.text;
    auto png = PngCodec::decode(imageBytes(reply.result, &mime));
    EXPECT_EQ(mime, "image/png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 1600);
    EXPECT_EQ(png->height, 1001);
  }

  // A crop outside the image leaves it whole.
  ToolReply off = call("Screenshot", {{"x", 5000}, {"y", 0}, {"width", 10}, {"height", 10}});
  auto whole = PngCodec::decode(imageBytes(off.result));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 1600);
  ToolReply inside = call("Screenshot", {{"x", 100}, {"y", 100}, {"width", 300}, {"height", 200}});
  auto cut = PngCodec::decode(imageBytes(inside.result));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->width, 300);
  EXPECT_EQ(cut->height, 200);

  // Numbers that cannot describe pixels are refused alike by both tools, with no image.
  struct Refused {
    const char* tool;
    json arguments;
    const char* message;
  };
  const Refused refused[] = {
      {"Screenshot", {{"x", -20}, {"y", 0}, {"width", 10}, {"height", 10}}, "x must be a finite number of 0 or more."},
      {"Screenshot", {{"maxWidth", -5}}, "maxWidth must be a finite number of 0 or more."},
      {"ocr_region", {{"scope", "display"}, {"height", -0.5}}, "height must be a finite number of 0 or more."},
  };
  for (const Refused& bad : refused) {
    SCOPED_TRACE(bad.arguments.dump());
    ToolReply reply = call(bad.tool, bad.arguments);
    EXPECT_TRUE(reply.isError);
    EXPECT_EQ(reply.text.rfind("Invalid input: " + std::string(bad.message), 0), 0u) << reply.text;
    EXPECT_NE(reply.text.find(R"({"qorvel_error":{"code":"invalidInput")"), std::string::npos) << reply.text;
    EXPECT_TRUE(imageBytes(reply.result).empty());
  }
}

TEST_F(ScreenObservation, WindowCaptureAndRecognitionReadTheDrawnText) {
  start(baseScene());
  call("inspect_application", {{"name", "Books"}});  // window id 1
  auto window = PngCodec::decode(imageBytes(call("Screenshot", {{"scope", "window"}, {"windowId", 1}}).result));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, 700);
  EXPECT_EQ(window->height, 500);

  ToolReply ocr = call("ocr_region", {{"scope", "window"}, {"windowId", 1}, {"locale", "en-US, ,de"}});
  EXPECT_FALSE(ocr.isError);
  EXPECT_NE(ocr.text.find("\"Invoice 2041\" conf="), std::string::npos) << ocr.text;
  EXPECT_NE(ocr.text.find(" box=("), std::string::npos);

  // Every capture failure is a missing permission carrying the capture's
  // own text, a window id that names no window and no id at all included.
  const std::string unresolved = "Could not resolve a capturable window. Pass windowId from inspect_application.";
  for (const json& arguments : {json::object(), json{{"scope", "window"}, {"windowId", 99}}}) {
    SCOPED_TRACE(arguments.dump());
    ToolReply failed = call("ocr_region", arguments);
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.text, "Missing macOS permission: " + unresolved + "\n\n" +
                               R"({"qorvel_error":{"code":"missingPermission","message":")" + unresolved + "\"}}");
  }
  EXPECT_EQ(call("Screenshot", {{"scope", "window"}, {"windowId", 99}}).text, unresolved);
}

TEST_F(ScreenObservation, NothingCapturableIsAMissingPermission) {
  json scene = baseScene();
  scene["screenRecording"] = false;
  start(scene);
  ToolReply ocr = call("ocr_region", {{"scope", "display"}});
  EXPECT_TRUE(ocr.isError);
  EXPECT_NE(ocr.text.find("Screenshot capture failed. Grant Screen Recording permission in System Settings > "
                            "Privacy & Security."),
            std::string::npos)
      << ocr.text;
  EXPECT_NE(ocr.text.find("\"missingPermission\""), std::string::npos);
  ToolReply shot = call("Screenshot");
  EXPECT_TRUE(shot.isError);
  EXPECT_EQ(shot.text,
            "Screenshot capture failed. Grant Screen Recording permission in System Settings > Privacy & Security.");
  EXPECT_TRUE(call("Screenshot", {{"annotate", true}}).isError);
}

TEST_F(ScreenObservation, AnnotatedScreenshotBoxesAtMost120AndListsEveryElement) {
  json scene = baseScene();
  json& children = scene["applications"][0]["windows"][0]["children"];
  children = json::array();
  for (int i = 0; i < 130; ++i)
    children.push_back({{"role", "AXButton"}, {"title", "B" + std::to_string(i)},
                        {"frame", {10 + (i % 10) * 60, 40 + (i / 10) * 30, 50, 20}}});
  children.push_back({{"role", "AXButton"}, {"title", "Narrow"}, {"frame", {650, 450, 17, 40}}});
  start(scene);
  ToolReply reply = call("Screenshot", {{"annotate", true}, {"scope", "display"}});
  ASSERT_FALSE(reply.isError) << reply.text;
  const std::string legend = reply.text;
  EXPECT_EQ(legend.rfind("Boxed 120 of 131 interactive elements. Each number is an element id: pass it straight to "
                         "press_element, set_value or read_text.\n\n",
                         0),
            0u)
      << legend.substr(0, 200);
  EXPECT_NE(legend.find(": AXButton \"B0\" actions=[AXPress] at (135, 150)"), std::string::npos);
  EXPECT_TRUE(legend.ends_with("\n\n[11 elements are listed but not boxed: offscreen, or past the 120 box limit that "
                               "keeps the image readable. Their ids work the same.]"));
  auto image = PngCodec::decode(imageBytes(reply.result));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1600);
  // The first button's outline, one pixel outside its frame at (110, 140).
  const uint8_t* outline = pixel(*image, 109, 150);
  EXPECT_GT(outline[0], 180);
  EXPECT_LT(outline[1], 60);
  // LastPass stays out of the background.
  EXPECT_TRUE(isBackground(pixel(*image, 1150, 300)));
}

TEST_F(ScreenObservation, ReadTextInReadingOrderWithTheTruncationLine) {
  json scene = baseScene();
  scene["applications"][0]["windows"][0]["children"].push_back(
      {{"role", "AXTextArea"}, {"value", std::string(150, 'x')}, {"frame", {20, 400, 600, 40}}});
  start(scene);
  call("inspect_application", {{"name", "Books"}});
  ToolReply reply = call("read_text", {{"elementId", 1}, {"maxChars", 5000}});
  EXPECT_FALSE(reply.isError);
  EXPECT_EQ(reply.text, "Text under element 1 (7 fragments, 5 lines):\nHelloWorld\nagain\nTotal due\nInvoice 2041\n" +
                              std::string(150, 'x'));
  ASSERT_EQ(reply.result.at("content").size(), 1u);

  ToolReply cut = call("read_text", {{"elementId", 1}, {"maxChars", 12.9}});
  EXPECT_EQ(cut.text,
            "Text under element 1 (7 fragments, 5 lines):\n[TRUNCATED at 100 chars -- scope to a more specific "
            "elementId (find the content pane via find_element) or raise maxChars]\nHelloWorld\nagain\nTotal "
            "due\nInvoice 2041\n" +
                std::string(60, 'x'));
  EXPECT_EQ(call("read_text").text,
            "elementId is required (a window id from inspect_application or an element id from find_element)");
}

// A field holding one long run of one shape, as a minified script or a row of
// dots is: read as compact pages, its identifiers cost the worker little
// processor time, and a cancelled reading stops working. The calls run on
// the pool's threads; the main thread, which draws the agent cursor, is left
// out of the count.
TEST_F(ScreenObservation, CompactReadTextOfLongRunsCostsLittleAndStopsWhenCancelled) {
  json scene = baseScene();
  scene["applications"][0]["windows"][0]["children"].push_back(
      {{"role", "AXTextArea"}, {"title", "Script"}, {"value", ""}, {"frame", {20, 400, 600, 40}}});
  start(scene, {{"QORVEL_COMPACT_READ_TEXT", "1"}});
  call("inspect_application", {{"name", "Books"}});
  const int64_t field = std::stoll(call("find_element", {{"role", "AXTextArea"}, {"title", "Script"}}).text);
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  const pid_t pid = worker->pid();

  ASSERT_FALSE(call("set_value", {{"elementId", field}, {"value", repeatedTo("a.", 25'000)}}).isError);
  const long before = cpuTicksBesideMainThread(pid);
  ToolReply read = call("read_text", {{"elementId", field}});
  const long ticks = cpuTicksBesideMainThread(pid) - before;
  EXPECT_NE(read.text.find(" compact page(s) "), std::string::npos) << read.text.substr(0, 300);
  EXPECT_FALSE(imageBytes(read.result).empty());
  EXPECT_LT(ticks, perSecond) << "CPU ticks (" << perSecond << " a second)";

  ASSERT_FALSE(call("set_value", {{"elementId", field}, {"value", repeatedTo("1.", 100'000)}}).isError);
  // What the worker's other threads spend in a second of waiting, the control.
  const long idle = cpuTicksBesideMainThread(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long idleTicks = cpuTicksBesideMainThread(pid) - idle;
  const int id = 9001;
  worker->send({{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", "read_text"}, {"arguments", {{"elementId", field}, {"maxChars", 200'000}}}}}});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  worker->send({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}});
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // At most a tenth of a processor second beyond the control in the second
  // that follows: the reading no longer works.
  const long cancelled = cpuTicksBesideMainThread(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LE(cpuTicksBesideMainThread(pid) - cancelled, idleTicks + perSecond / 10);
  EXPECT_EQ(worker->request("ping").value("result", json()), json::object());
}

}  // namespace
}  // namespace nurlo::testing
