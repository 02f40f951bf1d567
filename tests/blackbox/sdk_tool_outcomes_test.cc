// The official MCP TypeScript SDK as the client: how it reads answers that
// report a failure, and what the audit trail keeps of them.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "testing/app_presence.h"
#include "testing/http_test_client.h"

#include "testing/activity_word.h"
#include "testing/audit_lines.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/build_paths.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

const char* kScene = R"json({
  "applications": [
    {"pid": 801, "bundleId": "com.example.Writer", "name": "Writer", "frontmost": true,
     "windows": [{"title": "Letter", "frame": [0, 30, 800, 600], "main": true}]}]})json";

// Runs the steps with the SDK client, which spawns the worker over stdio
// with HOME in `home`; what each step saw.
json sdkSteps(const TempDir& home, json plan) {
  auto result = runNurlo({.args = {"node", std::string(nurlo::testing::testSourceDir()) + "/blackbox/sdk_steps_client.mjs",
                                   nurlo::testing::npmDir(), plan.dump()},
                          .home = home.path(),
                          .binary = "/usr/bin/env"});
  EXPECT_TRUE(result.status.exited && result.status.code == 0) << result.err;
  return json::parse(result.out, nullptr, false);
}

TEST(SdkToolOutcomes, FailuresAreErrorsAndTheirAuditLinesSaySo) {
  TempDir home;
  TempDir scene;
  std::ofstream(scene.file("scene.json")) << kScene;
  json seen = sdkSteps(home, {{"stdio", {{"command", nurlo::testing::nurloBinary()}, {"env", {{"NURLO_SCENE", scene.file("scene.json")}}}}},
                              {"steps",
                               {{{"call", "press_element"}, {"arguments", {{"elementId", 999}}}},
                                {{"call", "apps_activate"}, {"arguments", {{"name", "Nowhere"}}}},
                                {{"call", "files_read"}, {"arguments", {{"path", home.path() + "/missing.txt"}}}},
                                {{"call", "apps_activate"}, {"arguments", {{"name", "Writer"}}}}}}});
  ASSERT_TRUE(seen.is_array() && seen.size() == 4) << seen;
  const json expected = json::array(
      {{{"isError", true}, {"text", "No element registered with id 999. Call inspect_window or find_element first."}},
       {{"isError", true}, {"text", "No running application matching \"Nowhere\"."}},
       {{"isError", true}, {"text", "Execution failed: Could not open " + home.path() + "/missing.txt"}},
       {{"isError", false}, {"text", "Activated Writer (com.example.Writer)."}}});
  for (size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(seen[index]["isError"], expected[index]["isError"]) << seen[index];
    EXPECT_EQ(seen[index]["text"], expected[index]["text"]) << seen[index];
  }

  std::vector<json> lines = auditLines(home.path());
  ASSERT_EQ(lines.size(), 4u);
  for (size_t index = 0; index < 3; ++index) EXPECT_EQ(lines[index].value("error", false), true) << lines[index];
  EXPECT_FALSE(lines[3].contains("error")) << lines[3];
}

// The audit line of the first call of `tool` whose redacted arguments hold
// `argument`, or null.
json auditLineOf(const TempDir& home, const std::string& tool, const std::string& argument = "") {
  for (const json& line : auditLines(home.path())) {
    if (line.value("tool", "") == tool && line.value("arguments", "").find(argument) != std::string::npos) return line;
  }
  return nullptr;
}

// The worker the SDK client reaches: spawned by the client over stdio, or an
// HTTP server started here with the same environment.
class SdkWorker {
 public:
  SdkWorker(bool http, const TempDir& home, const std::map<std::string, std::string>& env) {
    if (!http) {
      plan_ = {{"stdio", {{"command", nurlo::testing::nurloBinary()}, {"env", env}}}};
      return;
    }
    const int port = freeLocalPort();
    server_.emplace(NurloProcess::Options{
        .args = {"--transport", "http", "--port", std::to_string(port)}, .env = env, .home = home.path()});
    EXPECT_TRUE(server_->waitForStderr("Listening on http://127.0.0.1:")) << server_->stderrText();
    plan_ = {{"http", {{"url", "http://127.0.0.1:" + std::to_string(port) + "/mcp"}}}};
  }

  json plan(json steps) const {
    json plan = plan_;
    plan["steps"] = std::move(steps);
    return plan;
  }

 private:
  json plan_;
  std::optional<NurloProcess> server_;
};

// The SDK's own cancellation (an AbortSignal), over stdio and over HTTP.
class SdkCancellation : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Transports, SdkCancellation, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Http" : "Stdio"; });

// A Wait the client gives up on stops then and is not answered;
// the next call is answered at once, and the audit keeps the cancellation.
TEST_P(SdkCancellation, ACancelledWaitStopsAndTheNextCallIsAnsweredAtOnce) {
  TempDir home;
  SdkWorker worker(GetParam(), home, {});
  json seen = sdkSteps(home, worker.plan({{{"call", "Wait"}, {"arguments", {{"seconds", 30}}}, {"abortAfterMs", 1000}},
                                          {{"call", "Wait"}, {"arguments", {{"seconds", 0}}}}}));
  ASSERT_TRUE(seen.is_array() && seen.size() == 2) << seen;
  EXPECT_EQ(seen[0]["aborted"], true) << seen;
  EXPECT_EQ(seen[1]["text"], "Waited 0.0s");
  EXPECT_LT(seen[1]["ms"].get<int>(), 1000) << seen;
  // The cancelled call may end after the next one: its line is found by its argument.
  json line = auditLineOf(home, "Wait", "30.0");
  ASSERT_FALSE(line.is_null());
  EXPECT_TRUE(line["result"].get<std::string>().starts_with("Cancelled by the client: ")) << line;
  EXPECT_EQ(line.value("error", false), true) << line;
  // Its client stopped it where it had got to: it did not fail.
  EXPECT_EQ(activityWord(line), "Stopped") << line;
  // Stopped by the cancellation, not run out: how soon after it is a matter
  // of the machine's load, not of the call.
  EXPECT_LT(line["durationMs"].get<int>(), 15'000) << line;
}

// Typing stopped half-way releases what it pressed: every key that went
// down came up again, and far fewer than the 2,000 characters were typed.
TEST_P(SdkCancellation, ACancelledTypeLeavesNoKeyHeld) {
  TempDir home;
  TempDir scene;
  std::ofstream(scene.file("scene.json")) << kScene;
  SdkWorker worker(GetParam(), home,
                   {{"NURLO_SCENE", scene.file("scene.json")}, {"NURLO_EVENT_LOG", scene.file("events.jsonl")}});
  json seen = sdkSteps(
      home, worker.plan({{{"call", "Type"},
                          {"arguments", {{"text", std::string(2000, 'k')}}},
                          {"abortWhenFileHas", {{"path", scene.file("events.jsonl")}, {"text", "keyCode"}}}},
                         {{"call", "Wait"}, {"arguments", {{"seconds", 0}}}}}));
  ASSERT_TRUE(seen.is_array() && seen.size() == 2) << seen;
  EXPECT_EQ(seen[0]["aborted"], true) << seen;
  std::ifstream events(scene.file("events.jsonl"));
  std::map<std::string, int> held;
  int downs = 0;
  for (std::string text; std::getline(events, text);) {
    json event = json::parse(text, nullptr, false);
    if (!event.is_object() || !event.contains("keyCode")) continue;
    const std::string key = event["keyCode"].dump();
    const bool down = event.value("down", event.value("keyDown", false));
    held[key] += down ? 1 : -1;
    downs += down ? 1 : 0;
  }
  EXPECT_GT(downs, 0);
  EXPECT_LT(downs, 2000);
  for (const auto& [key, count] : held) EXPECT_EQ(count, 0) << "key " << key << " left down";
}

// A call waiting for the user's answer withdraws its question when the
// client gives up: the mailbox files go, and the audit records no answer, as
// nobody gave one ("expired" would say it waited out its time in front of
// the user).
TEST_P(SdkCancellation, ACancelledConfirmationWithdrawsItsQuestion) {
  TempDir home;
  std::ofstream(home.file("old.txt")) << "keep";
  markAppRunning(home.path());  // so that the question waits for an answer
  SdkWorker worker(GetParam(), home, {{"QORVEL_CONFIRM", "prompt"}});
  json seen = sdkSteps(home, worker.plan({{{"call", "files_trash"},
                                           {"arguments", {{"path", home.file("old.txt")}}},
                                           {"abortAfterMs", 1000}},
                                          {{"call", "Wait"}, {"arguments", {{"seconds", 0}}}}}));
  ASSERT_TRUE(seen.is_array() && seen.size() == 2) << seen;
  EXPECT_EQ(seen[0]["aborted"], true) << seen;
  EXPECT_TRUE(std::filesystem::exists(home.file("old.txt")));
  std::vector<std::string> left;
  const std::filesystem::path runtime = home.path() + "/.nurlo/runtime";
  if (std::filesystem::exists(runtime)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime)) {
      if (entry.path().string().find("confirm") != std::string::npos && entry.is_regular_file())
        left.push_back(entry.path().string());
    }
  }
  EXPECT_TRUE(left.empty()) << left.front();
  json line = auditLineOf(home, "files_trash");
  ASSERT_FALSE(line.is_null());
  EXPECT_FALSE(line.contains("confirmation")) << line;
  EXPECT_TRUE(line["result"].get<std::string>().starts_with("Cancelled by the client")) << line;
  // Taken back by its client: nobody answered it, and it did not fail.
  EXPECT_EQ(activityWord(line), "Withdrawn") << line;
}

// Over HTTP a cancellation reaches only the calls of its own session: the
// SDK's abort stops its Wait, while another session naming the same request
// id changes nothing.
TEST(SdkHttpCancellation, OnlyTheSessionsOwnCallsAreCancelled) {
  TempDir home;
  const int port = freeLocalPort();
  NurloProcess server({.args = {"--transport", "http", "--port", std::to_string(port)}, .home = home.path()});
  ASSERT_TRUE(server.waitForStderr("Listening on http://127.0.0.1:")) << server.stderrText();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  // The SDK numbers its requests from 0: initialize, then each call.
  json seen = sdkSteps(home, {{"http", {{"url", url}}},
                              {"steps",
                               {{{"client", "a"}, {"call", "Wait"}, {"arguments", {{"seconds", 30}}}, {"abortAfterMs", 1000}},
                                {{"client", "a"}, {"call", "Wait"}, {"arguments", {{"seconds", 0}}}},
                                {{"client", "a"}, {"call", "Wait"}, {"arguments", {{"seconds", 2}}}, {"background", true},
                                 {"settleMs", 300}},
                                {{"client", "b"}, {"cancel", 3}},
                                {{"client", "b"}, {"call", "Wait"}, {"arguments", {{"seconds", 0}}}}}}});
  ASSERT_TRUE(seen.is_array() && seen.size() == 5) << seen << server.stderrText();
  EXPECT_EQ(seen[0]["aborted"], true) << seen;
  EXPECT_LT(seen[1]["ms"].get<int>(), 1000) << seen;
  EXPECT_EQ(seen[2]["isError"], false) << seen;
  EXPECT_EQ(seen[2]["text"], "Waited 2.0s") << seen;
  EXPECT_EQ(seen[4]["text"], "Waited 0.0s") << seen;
}

}  // namespace
}  // namespace nurlo::testing
