// Automatic capture and explicit recording as a client sees them over stdio:
// pending files in a fresh home, capture ids on the audit lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/file_io.h"
#include "testing/audit_lines.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Polls for what the worker writes off its reply path (pending captures,
// audit lines) until `ready` holds or five seconds pass.
template <typename Read, typename Ready>
auto eventually(Read read, Ready ready) {
  auto value = read();
  for (int attempt = 0; attempt < 100 && !ready(value); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    value = read();
  }
  return value;
}

std::vector<json> pendingCaptures(const std::string& home) {
  std::vector<json> captures;
  const fs::path folder = fs::path(home) / ".nurlo/workflows/pending";
  if (!fs::exists(folder)) return captures;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    auto bytes = FileIO::read(entry.path().string());
    if (bytes) captures.push_back(json::parse(*bytes, nullptr, false));
  }
  return captures;
}

std::vector<std::string> stepTools(const json& document) {
  std::vector<std::string> tools;
  for (const json& step : document.at("steps")) tools.push_back(step.at("tool").get<std::string>());
  return tools;
}

TEST(WorkflowRecording, ActionsWithinTheIdleGapShareOneCaptureAndEachAuditLineNamesIt) {
  TempDir home;
  // The shortest gap the configuration allows is five seconds.
  ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/config.json"), R"({"policy": {"capture_idle_gap": 1}})"));
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", "allow"}, {"LC_ALL", "C"}, {"TZ", "UTC"}}, .home = home.path()});
  worker.request("initialize", initializeParams());
  const std::string folder = home.file("notes");

  EXPECT_EQ(callTool(worker, "workflow_start_recording", {{"name", "R"}}).text,
            "Recording workflow \"R\". Semantic actions will be stored as selectors rather than coordinates where "
            "possible.");
  EXPECT_FALSE(callTool(worker, "files_create_directory", {{"path", folder}}).isError);
  EXPECT_FALSE(callTool(worker, "files_write", {{"path", folder + "/a.txt"}, {"content", "h\xC3\xA9llo"}}).isError);
  EXPECT_FALSE(callTool(worker, "files_list", {{"path", folder}}).isError);
  callTool(worker, "workflow_list");
  std::this_thread::sleep_for(std::chrono::milliseconds(5300));
  EXPECT_FALSE(callTool(worker, "files_write", {{"path", folder + "/b.txt"}, {"content", "x"}}).isError);

  auto captures = eventually([&] { return pendingCaptures(home.path()); },
                             [](const std::vector<json>& found) { return found.size() == 2; });
  ASSERT_EQ(captures.size(), 2u);
  std::sort(captures.begin(), captures.end(),
            [](const json& a, const json& b) { return a.at("steps").size() > b.at("steps").size(); });
  const json& first = captures[0];
  const json& second = captures[1];
  EXPECT_EQ(stepTools(first), (std::vector<std::string>{"files_create_directory", "files_write"}));
  EXPECT_EQ(stepTools(second), (std::vector<std::string>{"files_write"}));
  EXPECT_EQ(first.at("steps").at(1).at("arguments").at("content"), "[redacted 5]");
  EXPECT_EQ(first.at("steps").at(1).at("arguments").at("path"), folder + "/a.txt");
  EXPECT_EQ(first.at("capturedFrom"), initializeParams().at("clientInfo").at("name"));
  // Named after its first step and when it began, in the worker's locale.
  EXPECT_TRUE(std::regex_match(first.at("name").get<std::string>(),
                               std::regex(".+ \xE2\x80\x94 [0-9]{1,2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}")))
      << first.at("name");

  // Each call's audit line carries the capture it went to; workflow tools none.
  const std::vector<std::pair<std::string, json>> expected = {
      {"workflow_start_recording", nullptr}, {"files_create_directory", first.at("id")},
      {"files_write", first.at("id")},       {"files_list", first.at("id")},
      {"workflow_list", nullptr},            {"files_write", second.at("id")}};
  auto audit = eventually([&] { return auditLines(home.path()); },
                          [&](const std::vector<json>& lines) { return lines.size() >= expected.size(); });
  ASSERT_EQ(audit.size(), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(audit[index].at("tool"), expected[index].first) << index;
    EXPECT_EQ(audit[index].value("captureId", json()), expected[index].second) << index;
  }

  // The recording kept every recorded call, the look-around one too.
  ToolReply stopped = callTool(worker, "workflow_stop_recording");
  EXPECT_TRUE(stopped.text.starts_with("Saved workflow \"R\" (4 steps) as ")) << stopped.text;
  EXPECT_EQ(callTool(worker, "workflow_stop_recording").text, "No workflow is being recorded.");
  callTool(worker, "workflow_start_recording", {{"name", "Empty"}});
  EXPECT_TRUE(callTool(worker, "workflow_stop_recording").text.starts_with("Saved workflow \"Empty\" (0 steps) as "));
  EXPECT_NE(callTool(worker, "workflow_list").text.find("\tEmpty\t0 steps\t"), std::string::npos);
}

}  // namespace
}  // namespace nurlo::testing
