// Automatic capture and explicit recording as a client sees them over stdio:
// pending files in a fresh home, capture ids on the audit lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "support/file_io.h"
#include "testing/audit_lines.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"
#include "workflow/workflow_recorder.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Polls for what the worker writes off its reply path (pending captures,
// audit lines) until `ready` holds or `limit` passes.
template <typename Read, typename Ready>
auto eventually(Read read, Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto value = read();
  for (int attempt = 0; attempt < limit / std::chrono::milliseconds(50) && !ready(value); ++attempt) {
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

std::set<std::string> argumentNames(const json& step) {
  std::set<std::string> names;
  for (const auto& [name, value] : step.at("arguments").items()) names.insert(name);
  return names;
}

// The id a stop reply names: "Saved workflow "R" (3 steps) as ID."
std::string savedId(const std::string& reply) {
  const size_t at = reply.rfind(" as ");
  return at == std::string::npos ? "" : reply.substr(at + 4, reply.size() - at - 5);
}

// A replay's refusal of a step whose argument was hidden when recorded.
std::string needs(int step, const std::string& tool, const std::string& argument, const std::string& id) {
  const std::string call = "{\"id\":" + json(id).dump() + ",\"step\":" + std::to_string(step) +
                           ",\"key\":" + json(argument).dump() + ",\"value\":\u2026}";
  return "Step " + std::to_string(step) + " (" + tool + ") needs " + argument +
         ", which was hidden when it was recorded. Set it with workflow_edit " + call +
         " or in the Flows tab, then run again.";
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

// A long value a client sent is kept whole, in the recording and the
// capture alike, and replayed as it was sent; typed content stays hidden,
// at any length, until the user fills it in. Past what a recording keeps
// whole, a value is kept as its length and a replay that needs it stops
// before anything runs, naming the step and the argument.
TEST(WorkflowRecording, LongValuesAreKeptWholeAndReplayedAsSent) {
  // Megabytes go through an instrumented worker: a slow machine takes its time.
  const auto wait = std::chrono::seconds(120);
  TempDir home;
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", "allow"}}, .home = home.path()});
  worker.request("initialize", initializeParams());
  std::string title;
  while (title.size() < 10 * 1024) title += "Lange \u00DCberschrift " + std::to_string(title.size()) + " ";
  std::string content;
  while (content.size() < 10 * 1024) content += "line " + std::to_string(content.size()) + " \u2014 caf\u00E9\n";
  const std::string folder = home.file("made");
  const std::vector<std::pair<std::string, json>> sent = {
      {"files_create_directory", {{"path", folder}}},
      {"notify", {{"message", "done"}, {"title", title}}},
      {"files_write", {{"path", folder + "/a.txt"}, {"content", content}}}};

  callTool(worker, "workflow_start_recording", {{"name", "Long"}}, wait);
  for (const auto& [tool, arguments] : sent) EXPECT_FALSE(callTool(worker, tool, arguments, wait).isError) << tool;
  // Read before the recording is saved, which a capture of the same steps repeats.
  auto captures = eventually([&] { return pendingCaptures(home.path()); }, [&](const std::vector<json>& found) {
    return found.size() == 1 && found[0].at("steps").size() == sent.size();
  }, wait);
  ASSERT_EQ(captures.size(), 1u);
  const std::string id = savedId(callTool(worker, "workflow_stop_recording", json::object(), wait).text);
  auto saved = json::parse(FileIO::read(home.file(".nurlo/workflows/" + id + ".json")).value_or("null"));
  for (const json* stored : {&saved, &captures[0]}) {
    ASSERT_EQ(stored->at("steps").size(), sent.size());
    for (size_t index = 0; index < sent.size(); ++index) {
      EXPECT_EQ(argumentNames(stored->at("steps").at(index)), argumentNames({{"arguments", sent[index].second}}));
    }
    EXPECT_EQ(stored->at("steps").at(1).at("arguments").at("title"), title);
    EXPECT_TRUE(stored->at("steps").at(2).at("arguments").at("content").get<std::string>().starts_with("[redacted "));
  }

  std::filesystem::remove_all(folder);
  ToolReply hidden = callTool(worker, "workflow_run", {{"id", id}}, wait);
  EXPECT_TRUE(hidden.isError);
  EXPECT_EQ(hidden.text, needs(3, "files_write", "content", id));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(callTool(worker, "workflow_edit", {{"id", id}, {"step", 3}, {"key", "content"}, {"value", content}}, wait).isError);
  ToolReply replayed = callTool(worker, "workflow_run", {{"id", id}}, wait);
  EXPECT_FALSE(replayed.isError) << replayed.text.substr(0, 400);
  EXPECT_NE(replayed.text.find("\nStep 2 notify: Posted a notification titled \"" + title + "\"."), std::string::npos);
  EXPECT_EQ(FileIO::read(folder + "/a.txt"), std::optional<std::string>(content));

  // Three messages that together pass what a recording keeps whole.
  const size_t third = WorkflowRecorder::kMaxLongArgumentBytes / 3 + 1;
  const std::string other = home.file("other");
  callTool(worker, "workflow_start_recording", {{"name", "Over"}}, wait);
  EXPECT_FALSE(callTool(worker, "files_create_directory", {{"path", other}}, wait).isError);
  for (const char* name : {"1", "2", "3"}) {
    EXPECT_FALSE(callTool(worker, "notify", {{"message", std::string(third, 'm')}, {"title", name}}, wait).isError);
  }
  const std::string over = savedId(callTool(worker, "workflow_stop_recording", json::object(), wait).text);
  std::filesystem::remove_all(other);
  ToolReply refused = callTool(worker, "workflow_run", {{"id", over}}, wait);
  EXPECT_TRUE(refused.isError);
  EXPECT_EQ(refused.text, needs(4, "notify", "message", over));
  EXPECT_FALSE(fs::exists(other));
  auto kept = json::parse(FileIO::read(home.file(".nurlo/workflows/" + over + ".json")).value_or("null"));
  ASSERT_EQ(kept.at("steps").size(), 4u);
  const std::string whole(third, 'm');
  const std::string mark = "[redacted " + std::to_string(third) + "]";
  for (size_t index = 1; index < 4; ++index) {
    const json& step = kept.at("steps").at(index);
    EXPECT_EQ(argumentNames(step), (std::set<std::string>{"message", "title"})) << index;
    EXPECT_TRUE(step.at("arguments").at("message") == (index < 3 ? whole : mark)) << index;
  }
}

}  // namespace
}  // namespace nurlo::testing
