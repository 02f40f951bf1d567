// The agent cursor as a client sees it over stdio: the caption each call
// through the gateway sets, read back from the desktop's overlay log, and the
// cursor_demo tour on the desktop's clock, and the drawn cursor going where
// the reading tools point, seen in the whole-desktop image.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "observation/png_codec.h"
#include "platform/geometry.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

std::vector<json> captions(const std::string& path) {
  std::vector<json> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(json::parse(line).at("caption"));
  return lines;
}

TEST(AgentCursorBlackBox, GatewayCaptionsAndTheCursorTour) {
  TempDir dir;
  NurloProcess worker({.env = {{"NURLO_OVERLAY_LOG", dir.file("overlay.jsonl")}, {"QORVEL_CONFIRM", "allow"}}});
  worker.request("initialize", initializeParams());

  json reply = worker.request("tools/call", {{"name", "Wait"}, {"arguments", {{"seconds", 0}}}});
  EXPECT_EQ(reply.at("result").at("content").at(0).at("text"), "Waited 0.0s");
  // The caption is handed to the main thread; give it a moment to land.
  for (int i = 0; i < 500 && captions(dir.file("overlay.jsonl")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(captions(dir.file("overlay.jsonl")), (std::vector<json>{"⏳ Waiting"}));

  const auto start = std::chrono::steady_clock::now();
  reply = worker.request("tools/call", {{"name", "cursor_demo"}, {"arguments", json::object()}});
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 5.25);
  EXPECT_EQ(reply.at("result").at("isError"), false);
  EXPECT_EQ(reply.at("result").at("content").at(0).at("text"),
            "Agent cursor demo played around the screen center: long bowed glides with overshoot-and-settle, short "
            "direct hops, motion trail, two click ripples, and the status label changing per step. Nothing was "
            "posted to any app and the real cursor never moved. The cursor keeps a slow idle pulse while visible and "
            "fades out ~12s after the last action.");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(captions(dir.file("overlay.jsonl")),
            (std::vector<json>{"⏳ Waiting", "👋 Saying hello", "👀 Looking at the screen", "🔍 Looking for “Continue”",
                               "👆 Pressing “Continue”", "✏️ Filling in “Search”", "⌨️ Pressing ⌘S"}));
}

// Books with a Save button well away from the middle of the screen, captured
// by the whole-desktop route, which shows the agent cursor's layer.
constexpr const char* kButtonScene = R"json({
  "screenshotManager": false,
  "displays": [{"frame": [0, 0, 1440, 900]}],
  "applications": [{"pid": 701, "bundleId": "com.example.Books", "name": "Books", "frontmost": true,
    "windows": [{"title": "Ledger", "frame": [100, 100, 700, 500], "main": true, "children": [
      {"role": "AXButton", "title": "Save", "frame": [20, 60, 100, 30]}]}],
    "menus": [{"title": "File", "items": [{"title": "Save"}]}]}]})json";

// Whether the desktop shows the drawn arrow with its tip at the point: ten
// arrow units below the tip its body is the magenta-to-cyan gradient, which
// neither the window's white nor the desktop's blue is.
bool cursorDrawnAt(const Image& image, Point tip) {
  const int x = static_cast<int>(tip.x) + 8, y = static_cast<int>(tip.y) + 17;
  const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
  return p[2] > 215 && p[0] > p[1] && p[1] < 175;
}

TEST(AgentCursorBlackBox, ReadingToolsMoveTheDrawnCursorAndMenusCaption) {
  TempDir dir;
  std::ofstream(dir.file("scene.json")) << kButtonScene;
  NurloProcess worker({.env = {{"NURLO_SCENE", dir.file("scene.json")},
                               {"NURLO_OVERLAY_LOG", dir.file("overlay.jsonl")},
                               {"QORVEL_CONFIRM", "allow"}}});
  worker.request("initialize", initializeParams());
  // The drawn cursor glides on the desktop's real clock: look until it has arrived.
  auto desktopOnceCursorAt = [&](Point tip) {
    std::optional<Image> image;
    for (int i = 0; i < 100; ++i) {
      json reply = worker.request("tools/call", {{"name", "Screenshot"}, {"arguments", json::object()}});
      image = PngCodec::decode(imageBytes(reply.at("result")));
      if (!image || cursorDrawnAt(*image, tip)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return image;
  };

  // The first caption shows the cursor in the middle of the screen.
  const Point middle{720, 450}, save{170, 175};
  auto before = desktopOnceCursorAt(middle);
  ASSERT_TRUE(before);
  EXPECT_TRUE(cursorDrawnAt(*before, middle));

  ToolReply found = callTool(worker, "find_element", {{"title", "Save"}});
  EXPECT_FALSE(found.isError) << found.text;
  EXPECT_TRUE(found.text.find("AXButton \"Save\"") != std::string::npos) << found.text;
  auto after = desktopOnceCursorAt(save);
  ASSERT_TRUE(after);
  EXPECT_TRUE(cursorDrawnAt(*after, save));
  EXPECT_FALSE(cursorDrawnAt(*after, middle));

  ToolReply invoked = callTool(worker, "invoke_menu", {{"app", "Books"}, {"menu", "File"}, {"item", "Save"}});
  EXPECT_EQ(invoked.text, "Invoked File > Save via the Accessibility API. Real cursor was not moved.");
  auto hasMenuCaption = [&] {
    return std::ranges::count(captions(dir.file("overlay.jsonl")), json("📋 File ▸ Save")) == 1;
  };
  for (int i = 0; i < 100 && !hasMenuCaption(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(hasMenuCaption());
}

}  // namespace
}  // namespace nurlo::testing
