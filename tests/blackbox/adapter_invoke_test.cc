// adapter_invoke as a client calls it over stdio: the registry's choice of
// adapter, the refusals of what would run code, and the browser adapter's
// sentences made from what the scene's script runner answers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Chrome runs; the runner's answers are keyed by text only one generated
// script holds, so each answer shows which script was made.
constexpr const char* kScene = R"json({
  "applications": [
    {"pid": 700, "bundleId": "com.apple.finder", "name": "Finder", "path": "/System/Library/CoreServices/Finder.app"},
    {"pid": 701, "bundleId": "com.google.Chrome", "name": "Google Chrome", "path": "/Applications/Google Chrome.app",
     "frontmost": true}],
  "scripts": [
    {"contains": "\"secret-1743\"", "status": 1,
     "output": "execution error: Not authorized to send Apple events to Google Chrome. (-1743)\n"},
    {"contains": "throwIt()", "output": "QORVEL_JS_ERROR: ReferenceError: throwIt is not defined\n"},
    {"contains": "set theTab to tab 2 of window 1\n", "output": "https://two.example/\nSecond\nloading=false\n"},
    {"contains": "if (count of windows) < 3 then return \"QORVEL_NO_TAB\"", "output": "QORVEL_NO_TAB\n"},
    {"contains": ".slice(0,200);", "output": "Two hundred characters of page\n"},
    {"contains": "slowPage", "output": "", "timedOut": true}]})json";

class AdapterInvokeOverStdio : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(scene.file("scene.json")) << kScene;
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{
        .env = {{"NURLO_SCENE", scene.file("scene.json")}, {"QORVEL_CONFIRM", "allow"}}});
    worker->request("initialize", initializeParams());
    home = fs::canonical(worker->home()).string();
  }

  ToolReply call(json arguments) { return callTool(*worker, "adapter_invoke", std::move(arguments)); }

  ToolReply chrome(json arguments) {
    arguments["app"] = "chrome";
    return call(arguments);
  }

  std::string put(const std::string& name, const std::string& bytes, mode_t mode) const {
    std::string path = home + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
  }

  TempDir scene;
  std::unique_ptr<NurloProcess> worker;
  std::string home;
};

const std::string kBackgroundNote =
    "\n\n(Google Chrome, in the background: focus, the frontmost app and the cursor were not touched.)";

TEST_F(AdapterInvokeOverStdio, PicksTheAdapterByKeyAndNamesTheKnownOnes) {
  ToolReply unknown = call({{"app", "Google Chrome"}, {"operation", "tabs"}});
  EXPECT_TRUE(unknown.isError);
  EXPECT_TRUE(unknown.text.starts_with(
      "Unsupported: No adapter for Google Chrome. Known: finder, safari, terminal, settings, chrome, brave, "
      "edge, chromium. Falling back to Accessibility tools.\n\n"))
      << unknown.text;
  EXPECT_NE(unknown.text.find(R"("code":"unsupportedOperation")"), std::string::npos);

  ToolReply listed = call({{"app", "Finder"}, {"operation", "list"}});
  EXPECT_FALSE(listed.isError);
  EXPECT_TRUE(listed.text.starts_with(home)) << listed.text;

  EXPECT_EQ(call({{"app", "safari"}, {"operation", "Open"}, {"url", "https://example.com"}}).text,
            "Safari adapter supports open and tabs.");
  ToolReply missing = call({{"app", "chrome"}});
  EXPECT_TRUE(missing.isError);
  EXPECT_TRUE(missing.text.starts_with("Invalid input: app and operation are required\n\n")) << missing.text;
}

TEST_F(AdapterInvokeOverStdio, OpensOnlyWhatCannotRunCode) {
  ToolReply mail = call({{"app", "safari"}, {"operation", "open"}, {"url", "mailto:someone@example.com"}});
  EXPECT_TRUE(mail.isError);
  EXPECT_EQ(mail.text,
            "Refused: adapter_invoke opens http and https URLs, and local files that policy allows. The scheme "
            "\"mailto\" would be handed to whichever application claims it.");

  const std::string script = put("tidy", "#!/bin/sh\necho hi\n", 0755);
  const std::string text = put("tidy.txt", "#!/bin/sh\necho hi\n", 0644);
  EXPECT_EQ(call({{"app", "safari"}, {"operation", "open"}, {"url", "file://" + script}}).text,
            "Refused: that file is executable, and opening it would run it.");
  EXPECT_EQ(call({{"app", "safari"}, {"operation", "open"}, {"url", "file://" + text}}).text,
            "Opened file://" + text + " in the default browser.");
  // A file that is not there is not reported as opened.
  EXPECT_EQ(call({{"app", "safari"}, {"operation", "open"}, {"url", "file://" + home + "/gone.txt"}}).text,
            "Could not open file://" + home + "/gone.txt: the system found nothing to open it with.");

  ToolReply pane = call({{"app", "settings"},
                     {"operation", "open"},
                     {"pane", "file:///Applications/Calculator.app#x-apple.systempreferences"}});
  EXPECT_TRUE(pane.isError);
  EXPECT_EQ(pane.text,
            "Refused: the settings adapter opens only x-apple.systempreferences addresses whose pane is letters, "
            "digits, \".\", \"_\" and \"-\". The address \"file:///Applications/Calculator.app#"
            "x-apple.systempreferences\" is not one.");
  EXPECT_EQ(call({{"app", "settings"}, {"operation", "open"}}).text,
            "Opened System Settings (Privacy_Accessibility).");
}

TEST_F(AdapterInvokeOverStdio, BrowserAnswersAreSentencesMadeFromTheScriptsOutput) {
  EXPECT_EQ(call({{"app", "brave"}, {"operation", "tabs"}}).text,
            "Brave Browser is not running, and this adapter will not launch it (a `tell application` would). Start "
            "it with the App tool first.");

  EXPECT_EQ(chrome({{"operation", "info"}, {"match", "secret-1743"}}).text,
            "macOS has not allowed this server to control Google Chrome. Approve it in System Settings > Privacy & "
            "Security > Automation, under the app that runs nurlo, then try again.");
  EXPECT_EQ(chrome({{"operation", "eval"}, {"js", "throwIt()"}}).text,
            "The page threw while trying to evaluate JavaScript:  ReferenceError: throwIt is not defined");
  EXPECT_EQ(chrome({{"operation", "info"}, {"tab", 2}}).text, "https://two.example/\nSecond\nloading=false" + kBackgroundNote);
  EXPECT_EQ(chrome({{"operation", "info"}, {"tab", 1}, {"window", 3}}).text,
            "No matching tab in Google Chrome. Call operation \"tabs\" to see what is open; `match` is a substring of "
            "a tab's URL or title, `tab`/`window` are 1-based indexes.");
  EXPECT_EQ(chrome({{"operation", "text"}, {"limit", 50}}).text, "Two hundred characters of page" + kBackgroundNote);
  EXPECT_EQ(chrome({{"operation", "eval"}, {"js", "slowPage()"}}).text,
            "Could not evaluate JavaScript in Google Chrome: [TIMED OUT after 20s and the command was killed. Raise the "
            "timeout argument.]");
  EXPECT_EQ(chrome({{"operation", "navigate"}, {"url", "javascript:alert(1)"}}).text,
            "Refused: adapter_invoke opens http and https URLs, and local files that policy allows. The scheme "
            "\"javascript\" would be handed to whichever application claims it.");
}

}  // namespace
}  // namespace nurlo::testing
