/*
 * Pins the short captions that statusLabel builds from a tool's name and its optional JSON
 * arguments. One table feeds it tool and argument pairs, including arguments of the wrong kind,
 * which fall back to a general caption instead of failing. Separate tests cover the length limit
 * on quoted titles, the agreement with the profile table when there are no arguments, and the
 * symbols prettyShortcut writes for keys.
 */
#include "tools/status_label.h"

#include <gtest/gtest.h>

#include "security/tool_profiles.h"

namespace nurlo {
namespace {

struct LabelCase {
  const char* tool;
  const char* args;  // JSON, or nullptr for no arguments
  // nullopt means the tool gets no caption at all. Tool names are case-sensitive, so "click" is as
  // unknown as "no_such_tool".
  std::optional<std::string> caption;
};

TEST(StatusLabel, CaptionsFromToolAndArguments) {
  const std::string fortyChars(40, 'x');
  // Keys that are not strings are skipped, so [1,"cmd",null,"k"] gives ⌘K, and a list with nothing
  // left gives the plain "keys". Typed text is counted in visible characters, not code points: the
  // joined family emoji is one, and with the space, o and k that makes 4.
  const LabelCase cases[] = {
      {"Shortcut", R"({"keys":["cmd","s"]})", "⌨️ Pressing ⌘S"},
      {"Shortcut", R"({"keys":["Cmd","Shift","t"]})", "⌨️ Pressing ⌘⇧T"},
      {"Shortcut", R"({"keys":["escape"]})", "⌨️ Pressing esc"},
      {"Shortcut", R"({"keys":["command","s"]})", "⌨️ Pressing commandS"},
      {"Shortcut", R"({"keys":["f5"]})", "⌨️ Pressing f5"},
      {"Shortcut", R"({"keys":["s","cmd"]})", "⌨️ Pressing S⌘"},
      {"Shortcut", R"({"keys":[1,"cmd",null,"k"]})", "⌨️ Pressing ⌘K"},
      {"Shortcut", R"({"keys":"cmd+s"})", "⌨️ Pressing keys"},
      {"Shortcut", R"({"keys":[]})", "⌨️ Pressing keys"},
      {"Shortcut", R"({"keys":[1,2]})", "⌨️ Pressing keys"},
      {"Click", R"({"button":"right"})", "🖱️ Right-clicking"},
      {"Click", R"({"button":"Right"})", "🖱️ Clicking"},
      {"Click", R"({"button":"left"})", "🖱️ Clicking"},
      {"Click", R"({"button":2})", "🖱️ Clicking"},
      {"Click", nullptr, "🖱️ Clicking"},
      {"Type", R"({"text":"hello"})", "⌨️ Typing 5 characters"},
      {"Type", R"({"text":"a"})", "⌨️ Typing 1 characters"},
      {"Type", R"({"text":"👩‍👩‍👧 ok"})", "⌨️ Typing 4 characters"},
      {"Type", R"({"text":""})", "⌨️ Typing"},
      {"Type", nullptr, "⌨️ Typing"},
      {"find_element", R"({"title":"  Save  "})", "🔍 Looking for “Save”"},
      {"find_element", R"({"title":"   "})", "🔍 Looking for an element"},
      {"find_element", R"({"title":"first\nsecond"})", "🔍 Looking for “first second”"},
      {"find_element", R"({"role":"AXButton"})", "🔍 Looking for an element"},
      {"wait_for_element", R"({"title":"Done"})", "⏳ Waiting for “Done”"},
      {"wait_for_element", nullptr, "⏳ Waiting for the screen"},
      {"App", R"({"name":"Safari"})", "🚀 Opening Safari"},
      {"App", R"({})", "🚀 Opening an app"},
      {"Shell", R"({"mode":"osascript"})", "📜 Running a script"},
      {"Shell", R"({"mode":"zsh"})", "⚙️ Running a command"},
      {"Shell", nullptr, "⚙️ Running a command"},
      {"Screenshot", R"({"annotate":true})", "🔖 Labelling what is on screen"},
      {"Screenshot", R"({"annotate":"true"})", "📸 Taking a screenshot"},
      {"Screenshot", R"({"annotate":1})", "📸 Taking a screenshot"},
      {"Snapshot", nullptr, "👀 Looking at the screen"},
      {"inspect_desktop", nullptr, "\U0001F5A5\uFE0F Looking at the desktop"},
      {"Scroll", nullptr, "📜 Scrolling"},
      {"files_list", nullptr, "📁 Listing files"},
      {"cleanup_apply", R"({"categories":"npm"})", "🧹 Cleaning this Mac"},
      {"click", nullptr, std::nullopt},
      {"no_such_tool", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // Stays empty for a null row, which keeps a call without arguments apart from one that sends
    // {}.
    std::optional<mcp::Value> args;
    if (c.args) args = mcp::Value::parse(c.args);
    EXPECT_EQ(statusLabel(c.tool, args), c.caption) << c.tool << " " << (c.args ? c.args : "(none)");
  }
}

TEST(StatusLabel, LongTitleIsCutToTwentyFiveCharactersAndAnEllipsis) {
  mcp::Value args{{"title", std::string(40, 'x')}};
  EXPECT_EQ(statusLabel("find_element", args), "🔍 Looking for “" + std::string(25, 'x') + "…”");
  // The limit is 26 characters, ellipsis included: 40 become 25 plus the ellipsis, while exactly
  // 26 stay whole.
  mcp::Value exact{{"title", std::string(26, 'y')}};
  EXPECT_EQ(statusLabel("find_element", exact), "🔍 Looking for “" + std::string(26, 'y') + "”");
}

TEST(StatusLabel, PlainCaptionsAreTheProfileLabels) {
  for (const auto& profile : ToolProfiles::list()) {
    // The fallback wording has to match the profile row, so a label changed in one place only
    // fails here.
    EXPECT_EQ(statusLabel(profile.name, std::nullopt), profile.statusLabel) << profile.name;
  }
}

TEST(PrettyShortcut, KeySymbols) {
  // Names match in any case, but unknown ones such as "esc" or "Enter" pass through as written. A
  // single letter is put in upper case, also outside ASCII.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"ctrl", "option", "shift", "escape"}, "⌃⌥⇧esc"},
      {{"CONTROL", "Alt", "return"}, "⌃⌥↩"},
      {{"tab", "delete", "space"}, "⇥⌫space"},
      {{"up", "down", "left", "right"}, "↑↓←→"},
      {{"esc", "enter", "backspace"}, "escenterbackspace"},
      {{"Enter"}, "Enter"},
      {{"é"}, "É"},
      {{}, ""},
  };
  for (const auto& [keys, written] : cases) EXPECT_EQ(prettyShortcut(keys), written);
}

}  // namespace
}  // namespace nurlo
