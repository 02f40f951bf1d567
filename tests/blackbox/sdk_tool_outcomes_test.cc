// The official MCP TypeScript SDK as the client: how it reads answers that
// report a failure, and what the audit trail keeps of them.
#include <fstream>

#include <gtest/gtest.h>

#include "support/audit_lines.h"
#include "support/nurlo_process.h"
#include "support/temp_dir.h"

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
  auto result = runNurlo({.args = {"node", std::string(NURLO_TEST_DIR) + "/blackbox/sdk_steps_client.mjs",
                                   NURLO_NPM_DIR, plan.dump()},
                          .home = home.path(),
                          .binary = "/usr/bin/env"});
  EXPECT_TRUE(result.status.exited && result.status.code == 0) << result.err;
  return json::parse(result.out, nullptr, false);
}

TEST(SdkToolOutcomes, FailuresAreErrorsAndTheirAuditLinesSaySo) {
  TempDir home;
  TempDir scene;
  std::ofstream(scene.file("scene.json")) << kScene;
  json seen = sdkSteps(home, {{"stdio", {{"command", NURLO_BINARY}, {"env", {{"NURLO_SCENE", scene.file("scene.json")}}}}},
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

}  // namespace
}  // namespace nurlo::testing
