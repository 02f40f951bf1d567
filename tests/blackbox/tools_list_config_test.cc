// The configuration shapes tools/list: the opt-in switches in the
// environment, exclusions from the file and from QORVEL_EXCLUDE_TOOLS, and
// the start-up warnings about them.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/nurlo_process.h"
#include "testing/build_paths.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// Sends initialize itself, so it is called once for each worker and ahead of other requests. The
// names keep the order of the reply, which lets the tests below check places as well as presence.
std::vector<std::string> listedNames(NurloProcess& worker) {
  worker.request("initialize", initializeParams());
  json reply = worker.request("tools/list");
  std::vector<std::string> names;
  // If the reply has no result, the lookups give null and the loop runs zero times. The caller
  // then gets an empty list and fails on its count.
  for (const auto& tool : reply["result"]["tools"]) names.push_back(tool["name"]);
  return names;
}

// Gives the index of the first match, or -1 when the name is absent. The type is signed for that
// reason, and -1 can't be mistaken for a place, as 0 is the first tool.
ptrdiff_t position(const std::vector<std::string>& names, const std::string& name) {
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : it - names.begin();
}

// Has to run before the worker that is to read the file is constructed, and that worker must be
// given the same home. The path is returned because the worker's messages quote it.
std::string writeConfig(const TempDir& home, const std::string& contents) {
  ::mkdir(home.file(".nurlo").c_str(), 0700);
  std::string path = home.file(".nurlo/config.json");
  // The stream closes at the end of this statement, so the contents are on disk when the caller
  // starts the worker.
  std::ofstream(path) << contents;
  return path;
}

// The two tools must come back where they belong in the order, not at the end. App is at 19 and
// fetch_url follows at 20 by default; Shell goes between them and pushes fetch_url to 21.
TEST(ToolsListConfig, OptInSwitchesBringShellAndAudioBackInTheirPlaces) {
  NurloProcess worker({.env = {{"QORVEL_SHELL", "1"}, {"QORVEL_AUDIO", "1"}}});
  auto names = listedNames(worker);
  // 68 default tools plus the two switched on. It is fatal because names is indexed directly
  // below, which a shorter list would not allow.
  ASSERT_EQ(names.size(), 70u);
  EXPECT_EQ(position(names, "Shell"), 20);
  EXPECT_EQ(names[19], "App");
  EXPECT_EQ(names[21], "fetch_url");
  // cursor_demo is at 26 by default, at 27 once Shell stands before it, and listen_to_audio comes
  // right after it.
  EXPECT_EQ(position(names, "listen_to_audio"), 28);
  EXPECT_EQ(names[27], "cursor_demo");
}

// The three names cover a match, a match but for its case, and no match at all.
TEST(ToolsListConfig, FileExclusionsRemoveToolsCaseSensitivelyAndWarn) {
  TempDir home;
  std::string path = writeConfig(home, R"({"tools": {"exclude": ["Click", "click", "Nope"]}})");
  NurloProcess worker({.home = home.path()});
  auto names = listedNames(worker);
  // Only one of the three names removes a tool: 68 - 1 = 67.
  EXPECT_EQ(names.size(), 67u);
  EXPECT_EQ(position(names, "Click"), -1);
  // Click was at 13 and Move at 14, so the tools behind the gap close up by one.
  EXPECT_EQ(names[13], "Move");
  // Only the names that match a tool are announced as excluded.
  EXPECT_TRUE(worker.waitForStderr("nurlo: Excluding Click (from " + path + ").\n")) << worker.stderrText();
  // The ignored names come sorted with capitals first, so Nope stands before click although the
  // file has them the other way round. Shell is among the known tools even though its switch is
  // off here. Only the start of that long list is compared.
  EXPECT_TRUE(worker.waitForStderr(
      "nurlo: These excluded tool names match nothing and are being ignored: Nope, click. Tool names are case "
      "sensitive. Known tools: App, Click, Drag, Move, Screenshot, Scroll, Shell, Shortcut, Snapshot, Type, Wait, "
      "adapter_invoke, apps_activate,"))
      << worker.stderrText();
  // The end of the same message, which shows that the list of known tools runs through to its last
  // name.
  EXPECT_TRUE(worker.waitForStderr("workflow_start_recording, workflow_stop_recording, workflow_validate.\n"))
      << worker.stderrText();
}

// With both sources set, only the variable counts. Its value has stray blanks around the names,
// which must not keep them from matching.
TEST(ToolsListConfig, EnvironmentExclusionsReplaceTheFileList) {
  TempDir home;
  writeConfig(home, R"({"tools": {"exclude": ["Click"]}})");
  NurloProcess worker({.env = {{"QORVEL_EXCLUDE_TOOLS", " Wait , Type"}}, .home = home.path()});
  auto names = listedNames(worker);
  // 68 - 2 = 66; had the two lists been merged, Click would be gone too and 65 would be left.
  EXPECT_EQ(names.size(), 66u);
  EXPECT_NE(position(names, "Click"), -1);
  EXPECT_EQ(position(names, "Wait"), -1);
  EXPECT_EQ(position(names, "Type"), -1);
  EXPECT_TRUE(worker.waitForStderr("nurlo: Excluding Type, Wait (from QORVEL_EXCLUDE_TOOLS).\n"))
      << worker.stderrText();
  // If the blanks had stayed part of a name, Wait would have been reported as unknown.
  EXPECT_EQ(worker.stderrText().find("match nothing"), std::string::npos);
}

TEST(ToolsListConfig, ANumberNoDoubleHoldsMakesTheFileIgnoredWithAWarning) {
  TempDir home;
  // The largest double is about 1.8e308, so 1e400 does not fit. The exclusion beside it is well
  // formed, which makes it possible to tell a file dropped as a whole from one read in part.
  std::string path = writeConfig(home, R"({"tools": {"exclude": ["Click"]}, "policy": {"confirmation_timeout": 1e400}})");
  NurloProcess worker({.home = home.path()});
  auto names = listedNames(worker);
  EXPECT_EQ(names.size(), 68u);
  EXPECT_NE(position(names, "Click"), -1) << "the whole file is ignored";
  EXPECT_TRUE(worker.waitForStderr("nurlo: Ignoring " + path +
                                   ": it is not valid JSON (number overflow parsing '1e400'). Using safe defaults.\n"))
      << worker.stderrText();
  // The worker must go on serving after the warning, not merely print it.
  EXPECT_TRUE(worker.request("ping").contains("result"));
}

// An exclusion wins over the switch: Shell is added by one and taken out by the other, so the
// count is back at 68.
TEST(ToolsListConfig, ExcludedOptInToolStaysOffWithItsSwitchOn) {
  NurloProcess worker({.env = {{"QORVEL_SHELL", "1"}, {"QORVEL_EXCLUDE_TOOLS", "Shell"}}});
  auto names = listedNames(worker);
  EXPECT_EQ(names.size(), 68u);
  EXPECT_EQ(position(names, "Shell"), -1);
}

TEST(ToolsListConfig, OfficialSdkClientValidatesAllSeventyTools) {
  TempDir home;
  // env looks node up on the PATH. The NAME=value words come after the command, so env hands them
  // to the script as plain arguments instead of setting them itself.
  auto result = runNurlo({.args = {"node", std::string(nurlo::testing::testSourceDir()) + "/blackbox/sdk_list_tools.mjs",
                                   nurlo::testing::npmDir(), nurlo::testing::nurloBinary(), "QORVEL_SHELL=1", "QORVEL_AUDIO=1"},
                          .home = home.path(),
                          .binary = "/usr/bin/env"});
  // Checked before the output is parsed, so that a failed run shows its error text and not a JSON
  // exception.
  ASSERT_TRUE(result.status.exited && result.status.code == 0) << result.err;
  json tools = json::parse(result.out);
  // The script prints the tools as one JSON array; the size is settled first because the checks
  // below go by index.
  ASSERT_EQ(tools.size(), 70u);
  EXPECT_EQ(tools[20]["name"], "Shell");
  EXPECT_EQ(tools[20]["annotations"]["destructiveHint"], true);
  EXPECT_EQ(tools[28]["name"], "listen_to_audio");
}

}  // namespace
}  // namespace nurlo::testing
