/*
 * Checks how AdapterRegistry routes a call by application name to the finder, safari, terminal and
 * settings adapters, and which requests it turns down. Files are created in the fixture's home
 * folder, while launches, opened addresses and scripts go to a simulated desktop that records
 * them. The tests compare both sides: the text given back to the caller and the trace left on the
 * desktop or on disk. A refusal must leave no such trace.
 */
#include "adapters/adapter_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "config/server_config.h"
#include "platform/simulated/simulated_desktop.h"
#include "security/path_canonicalization.h"
#include "system/url_address.h"
#include "testing/default_config_home_test.h"
#include "tools/tool_arguments.h"

namespace nurlo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Finder is running, while Terminal and System Settings are merely installed, so a test can tell
// whether a call started them. The canned script output answers scripts that address Safari.
constexpr const char* kScene = R"json({
  "applications": [{"pid": 700, "bundleId": "com.apple.finder", "name": "Finder",
                    "path": "/System/Library/CoreServices/Finder.app", "frontmost": true}],
  "installed": [{"path": "/System/Applications/Utilities/Terminal.app", "bundleId": "com.apple.Terminal",
                 "name": "Terminal"},
                {"path": "/System/Applications/System Settings.app", "bundleId": "com.apple.systempreferences",
                 "name": "System Settings"}],
  "scripts": [{"contains": "tell application \"Safari\"", "output": "Docs\thttps://docs.example/\n"}]})json";

class AdapterRegistryTest : public testing::DefaultConfigHomeTest {
 protected:
  // Writes the same small shell script under each name, so a different verdict on two files comes
  // from their name or mode and not from their content.
  std::string put(const std::string& name, mode_t mode) const {
    std::string path = home + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode is set. Setting the mode with chmod afterwards makes it exact, as the umask does not
    // apply to chmod.
    std::ofstream(path) << "#!/bin/sh\necho hi\n";
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::optional<std::string> refusal(const std::string& url) const {
    // An empty result means the address may be opened. value() demands an address that parses,
    // which "example.com" does, with an empty scheme.
    return AdapterRegistry::refuseUnsafeOpen(UrlAddress::parse(url).value());
  }

  // The answer's text; whether it is marked as an error is kept in failed.
  std::string text(const std::string& app, const std::string& operation, json arguments = json::object()) {
    // The names go into the arguments as well as into the separate parameters, so the adapter gets
    // a complete set of call arguments.
    arguments["app"] = app;
    arguments["operation"] = operation;
    mcp::CallToolResult result = AdapterRegistry::invoke(app, operation, ToolArguments(arguments));
    // A missing isError counts as success. Each call overwrites the flag, so a test has to read it
    // before calling text again.
    failed = result.isError.value_or(false);
    return result.content.at(0).text;
  }
  bool failed = false;

  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::fromSceneText(kScene).value();
  // Must stay below desktop: members are initialised in order of declaration, and this one is
  // built from it.
  ScopedPlatform scope{desktop};
};

TEST_F(AdapterRegistryTest, OpeningRefusesWhatWouldRunCode) {
  // Ends at the opening quote, so each case adds the scheme name it expects, which is empty for
  // "example.com".
  const std::string scheme = "Refused: adapter_invoke opens http and https URLs, and local files that policy "
                             "allows. The scheme \"";
  const std::string runs = "Refused: opening a .";
  const std::string executable = "Refused: that file is executable, and opening it would run it.";
  // The folder has no .app ending; its Contents/MacOS folder is what gives it away as an
  // application.
  fs::create_directories(home + "/Sneaky/Contents/MacOS");
  struct Case {
    std::string url;
    // No value means that opening is allowed. Otherwise the answer has to begin with this text,
    // which lets a case leave out the wording that follows.
    std::optional<std::string> refusalStart;
  };
  // Building this list also creates the files, so they exist before the loop looks at them. The
  // files with a launching extension have mode 0644, so the name alone gets them refused, and
  // Tool.APP shows that letter case does not matter. The reverse holds for tidy and tidy.py, where
  // the execute bit decides; 0744 shows that the owner's bit is enough.
  const std::vector<Case> cases = {
      {"https://example.com", std::nullopt},
      {"HTTPS://EXAMPLE.COM", std::nullopt},
      {"mailto:a@example.com", scheme + "mailto\" would"},
      {"javascript:alert(1)", scheme + "javascript\" would"},
      {"example.com", scheme + "\" would"},
      {"file://" + put("run.command", 0644), runs + "command runs it. Nothing here will launch code on the user's behalf."},
      {"file://" + put("Tool.APP", 0644), runs + "app runs it."},
      {"file://" + put("link.webloc", 0644), runs + "webloc runs it."},
      {"file://" + put("Pane.prefPane", 0644), runs + "prefpane runs it."},
      {"file://" + put("build.jar", 0644), runs + "jar runs it."},
      {"file://" + home + "/Sneaky", "Refused: that folder is an application, and opening it would launch it."},
      {"file://" + put("tidy", 0755), executable},
      {"file://" + put("tidy.py", 0744), executable},
      {"file://" + put("notes.txt", 0644), std::nullopt},
      {"file://" + put("two%20words.txt", 0644), std::nullopt},
      {"file://" + home, std::nullopt},
      {"file:///etc/hosts", "Refused: Policy denied this action: "},
      {"file:///tmp", "Refused: Policy denied this action: "},
  };
  for (const Case& test : cases) {
    auto answer = refusal(test.url);
    if (!test.refusalStart) {
      // The answer is dereferenced only when the check fails, and then it holds a value.
      EXPECT_FALSE(answer) << test.url << ": " << *answer;
    } else {
      // Has to stop the test here, because the next line reads the answer.
      ASSERT_TRUE(answer) << test.url;
      EXPECT_TRUE(answer->starts_with(*test.refusalStart)) << test.url << ": " << *answer;
    }
  }
}

TEST_F(AdapterRegistryTest, UnknownApplicationsAndOperationsAreErrors) {
  mcp::CallToolResult result = AdapterRegistry::invoke("Notes", "list", ToolArguments(json::object()));
  EXPECT_TRUE(result.isError.value_or(false));
  EXPECT_TRUE(result.content.at(0).text.starts_with(
      "Unsupported: No adapter for Notes. Known: finder, safari, terminal, settings, chrome, brave, edge, chromium. "
      "Falling back to Accessibility tools."));
  // The application name is matched without regard to case, and a bad operation is answered with
  // the list of those supported.
  EXPECT_EQ(text("FINDER", "Open"), "Finder adapter supports list, move, reveal. Use Accessibility tools for anything else.");
  EXPECT_TRUE(failed);
  EXPECT_EQ(text("terminal", "close"), "Terminal adapter supports open.");
  // Operation names do depend on case: "Open" is turned down although "open" is supported.
  EXPECT_EQ(text("settings", "Open"),
            "Settings adapter supports open (pane: Accessibility, Privacy_Accessibility, Security, Displays, …).");
}

TEST_F(AdapterRegistryTest, FinderListsMovesAndRevealsWithinPolicy) {
  put("a.txt", 0644);
  // With no further arguments, list reports on the home folder.
  EXPECT_TRUE(text("finder", "list").starts_with(home + "\n")) << text("finder", "list");
  // One path of the two is not enough, and the answer names both. The file stays where it is,
  // which the later steps rely on.
  EXPECT_EQ(text("finder", "move", {{"from", home + "/a.txt"}}), "from and to are required");
  EXPECT_EQ(text("finder", "reveal"), "path is required");
  EXPECT_EQ(text("finder", "reveal", {{"path", "~/a.txt"}}), "Revealed " + home + "/a.txt in Finder.");
  EXPECT_FALSE(failed);
  EXPECT_TRUE(text("finder", "reveal", {{"path", "/etc/hosts"}}).starts_with("Policy denied this action: "));
  // This path lies where policy allows a reveal, so the call gets as far as finding that no file
  // is there. The one before it was already stopped by policy.
  EXPECT_EQ(text("finder", "reveal", {{"path", "~/none.txt"}}),
            "Could not reveal " + home + "/none.txt in Finder: nothing is there.");
  EXPECT_TRUE(failed);
  // Neither the denied path nor the missing one reached the desktop.
  EXPECT_EQ(desktop->revealedPaths(), std::vector<std::string>{home + "/a.txt"});
  EXPECT_FALSE(text("finder", "move", {{"from", "~/a.txt"}, {"to", "~/b.txt"}}).empty());
  // The answer's wording is left open above; the file's new place is what counts.
  EXPECT_TRUE(fs::exists(home + "/b.txt"));

  // Into a hidden place of the home folder only where policy judged the call.
  fs::create_directories(home + "/.local/share");
  const std::string hidden = home + "/.local/share/b.txt";
  const json into = {{"from", "~/b.txt"}, {"to", "~/.local/share/b.txt"}};
  EXPECT_EQ(text("finder", "move", into), "Policy denied this action: " + hidden +
                                              " is in a hidden place of your home folder that this call was not "
                                              "allowed to reach.");
  // The last argument holds the resolved paths that policy has judged. With the hidden target
  // among them, the very move that was denied a moment ago goes through, which also shows that the
  // denial left b.txt in place.
  mcp::CallToolResult judged = AdapterRegistry::invoke("finder", "move", ToolArguments(into), {home + "/b.txt", hidden});
  EXPECT_EQ(judged.content.at(0).text, "Moved " + home + "/b.txt to " + hidden + ".");
}

TEST_F(AdapterRegistryTest, SafariOpensSafeAddressesAndListsTabs) {
  EXPECT_EQ(text("safari", "open"), "url is required");
  // An address that cannot be parsed gets the same answer as a missing one.
  EXPECT_EQ(text("safari", "open", {{"url", "has space"}}), "url is required");
  EXPECT_EQ(text("safari", "open", {{"url", "HTTPS://example.com/"}}), "Opened HTTPS://example.com/ in the default browser.");
  // The address is handed over as it was written, with its upper-case scheme kept.
  EXPECT_EQ(desktop->openedURLs(), std::vector<std::string>{"HTTPS://example.com/"});
  EXPECT_EQ(text("safari", "tabs"), "Docs\thttps://docs.example/\n");
  EXPECT_EQ(desktop->recordedScripts().back(),
            "tell application \"Safari\"\nset theLines to \"\"\nrepeat with theWindow in windows\n"
            "repeat with theTab in tabs of theWindow\n"
            "set theLines to theLines & (name of theTab) & tab & (URL of theTab) & linefeed\n"
            "end repeat\nend repeat\nreturn theLines\nend tell");

  auto empty = SimulatedDesktop::fromSceneText(R"({"scripts": [{"contains": "Safari", "output": ""}]})").value();
  {
    // The inner scope makes the other desktop the platform until the closing brace; after that the
    // fixture's desktop answers again.
    ScopedPlatform inner(empty);
    EXPECT_EQ(text("safari", "tabs"), "No Safari tabs.");
  }
  auto failing = SimulatedDesktop::fromSceneText(
                     R"({"scripts": [{"contains": "Safari", "output": "boom (-600)\n", "status": 1}]})")
                     .value();
  ScopedPlatform inner(failing);
  // A nonzero status turns the output into an error text, and its final line feed is kept.
  EXPECT_EQ(text("safari", "tabs"), "Could not list Safari tabs: boom (-600)\n");
}

TEST_F(AdapterRegistryTest, TerminalAndSettingsSayWhenTheyDidNotOpen) {
  EXPECT_EQ(text("terminal", "open"), "Opened Terminal.");
  EXPECT_EQ(text("terminal", "open", {{"profile", "Pro"}}),
            "Opened Terminal (profile Pro is a hint only; Terminal scripting does not always honour named profiles).");
  // The profile name does not appear in the script, which fits the answer's remark that it is a
  // hint only.
  EXPECT_EQ(desktop->recordedScripts().back(), "tell application \"Terminal\" to do script \"\" in window 1");

  // Without a pane the adapter falls back to Privacy_Accessibility.
  EXPECT_EQ(text("settings", "open"), "Opened System Settings (Privacy_Accessibility).");
  EXPECT_EQ(text("settings", "open", {{"pane", "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"}}),
            "Opened System Settings (x-apple.systempreferences:com.apple.preference.security?Privacy_Camera).");
  // A short pane name gets the prefix put in front of it, while a complete address goes through
  // unchanged.
  EXPECT_EQ(desktop->openedURLs(),
            (std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.Privacy_Accessibility",
                                      "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"}));
  // Near misses that a loose prefix or substring test would let through: a relative path, a scheme
  // that merely begins with the right name, and a file address that carries the name in its query.
  for (const char* pane : {"../../Calculator", "x-apple.systempreferences.evil:x",
                           "file:///Applications/Calculator.app?x-apple.systempreferences"}) {
    EXPECT_TRUE(text("settings", "open", {{"pane", pane}}).starts_with("Refused: the settings adapter opens only "))
        << pane;
  }
  EXPECT_EQ(desktop->openedURLs().size(), 2u);
  // Text that is no address at all can only bring up Settings itself.
  auto settingsRunning = [&] {
    return std::ranges::any_of(desktop->runningApplications(), [](const RunningApplication& app) {
      return app.bundleIdentifier == "com.apple.systempreferences" && !app.terminated;
    });
  };
  // Opening the two panes did not mark Settings as running in the simulation, so the change below
  // comes from the next call.
  EXPECT_FALSE(settingsRunning());
  EXPECT_EQ(text("settings", "open", {{"pane", "Displays\"; do shell script \"x"}}), "Opened System Settings.");
  EXPECT_TRUE(settingsRunning());
  EXPECT_EQ(desktop->openedURLs().size(), 2u);

  // No application is installed here and scripts for Terminal fail. Without a profile the launch
  // itself reports the problem; with one the script's output does, this time without its final
  // line feed.
  auto bare = SimulatedDesktop::fromSceneText(
                  R"({"scripts": [{"contains": "Terminal", "output": "Terminal got an error (-1743)\n", "status": 1}]})")
                  .value();
  ScopedPlatform inner(bare);
  EXPECT_EQ(text("terminal", "open"), "Could not open Terminal: Could not find application: com.apple.Terminal");
  EXPECT_EQ(text("terminal", "open", {{"profile", "Pro"}}), "Could not open Terminal: Terminal got an error (-1743)");
}

}  // namespace
}  // namespace nurlo
