// The agent cursor as a client sees it over stdio: the caption each call
// through the gateway sets, read back from the desktop's overlay log, and the
// cursor_demo tour on the desktop's clock.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/nurlo_process.h"
#include "support/temp_dir.h"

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
  for (int i = 0; i < 100 && captions(dir.file("overlay.jsonl")).empty(); ++i)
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

}  // namespace
}  // namespace nurlo::testing
