/*
 * Drives MacActions with a scripted bridge and a simulated desktop. Each fixture test queues
 * replies under tool names, runs an action, then compares the returned text and the recorded
 * calls, arguments included. A tool with nothing queued answers "ok", so steps such as Wait need
 * no script. Ids flow from one reply into the next call's arguments, so the numbers in the
 * scripted replies have to match the expected JSON. The tests of id parsing and URL building call
 * static methods and need no bridge.
 */
#include "assistant/mac_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assistant/scripted_tool_caller.h"
#include "platform/simulated/simulated_desktop.h"

namespace nurlo {
namespace {

using ::testing::ElementsAre;
using testing::ScriptedToolCaller;

// One installed application is enough to change which browser openURL picks. The name here is the
// one expected later in the App call and in the result text.
constexpr const char* kChromeInstalled = R"({"installed": [{"path": "/Applications/Google Chrome.app",
  "bundleId": "com.google.Chrome", "name": "Google Chrome"}]})";

class MacActionsTest : public ::testing::Test {
 protected:
  // Declared ahead of actions, which is built from *desktop and bridge; members are initialised in
  // order of declaration, so moving actions up would hand it objects not yet constructed.
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::makeDefault();  // Safari, no Chrome
  ScriptedToolCaller bridge;
  MacActions actions{bridge, *desktop};
};

TEST_F(MacActionsTest, ClickFocusesTheAppFindsTheControlInItsWindowAndPressesWithVerification) {
  // The 12 at the head of the second line becomes windowId in the search, and the 7 of the next
  // reply becomes elementId in the press. "(pid 40)" on the first line is not taken for a window.
  bridge.answer("inspect_application", "Notes (pid 40), 1 window\n12: Notes [main]");
  bridge.answer("find_element", "7: AXButton \"OK\"");
  bridge.answer("press_element", "Pressed OK; the window changed.");

  EXPECT_EQ(actions.click("Notes", "OK"), "Clicked OK in Notes. Pressed OK; the window changed.");
  EXPECT_THAT(bridge.callTexts(),
              ElementsAre(R"(App {"name":"Notes"})", R"(Wait {"seconds":1})", R"(inspect_application {"name":"Notes"})",
                          R"(find_element {"title":"OK","titleMatch":"fuzzy","windowId":12})",
                          R"(press_element {"elementId":7,"verify":true})"));
  EXPECT_THAT(actions.toolsUsed(),
              ElementsAre("App", "Wait", "inspect_application", "find_element", "press_element"));
}

TEST_F(MacActionsTest, ClickEscalatesOnceWhenThePressChangedNothing) {
  bridge.answer("inspect_application", "Notes\n12: Notes");
  bridge.answer("find_element", "7: AXButton");
  // A reply saying that nothing happened leads to one more press, even with the word in capitals.
  // The second reply reports no change either, yet no third press follows and its text is what the
  // user gets.
  bridge.answer("press_element", "Pressed, but NOTHING happened.");
  bridge.answer("press_element", "It did not change either.");

  EXPECT_EQ(actions.click("Notes", "OK"), "Clicked OK in Notes. It did not change either.");
  auto calls = bridge.callTexts();
  // App, Wait, inspect_application, find_element and two presses make six. The assertion stops the
  // test before calls[5] could read past the end.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[5], R"(press_element {"elementId":7,"escalate":true})");
}

TEST_F(MacActionsTest, ClickWithoutAWindowSearchesTheFocusedWindowAndStopsWhenNothingMatches) {
  // This reply has no line headed by a number, so the search goes out without windowId. The search
  // reply has no id either, which ends the click after four calls, with no press.
  bridge.answer("inspect_application", "Notes is not running.");
  bridge.answer("find_element", "No element matches \"OK\".");

  EXPECT_EQ(actions.click("Notes", "OK"), "No control named OK in Notes.");
  auto calls = bridge.callTexts();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3], R"(find_element {"title":"OK","titleMatch":"fuzzy"})");
}

TEST_F(MacActionsTest, RepliesAreCutAfter800Characters) {
  // Two bytes in UTF-8, so 801 of them take 1602 bytes. A limit counted in bytes would keep 400
  // characters or split one; counted in characters it keeps 800, which is 1600 bytes.
  const std::string accented = "\u00e9";
  struct Case {
    std::string reply;
    // Exactly 800 characters pass unchanged; the 801st is replaced by a line break and an
    // ellipsis, which come on top of the 800.
    std::string expected;
  } cases[] = {
      {std::string(800, 'x'), std::string(800, 'x')},
      {std::string(801, 'x'), std::string(800, 'x') + "\n\u2026"},
  };
  std::string many;
  for (int i = 0; i < 801; ++i) many += accented;
  std::string cut;
  for (int i = 0; i < 800; ++i) cut += accented;
  for (const auto& c : cases) {
    bridge.answer("read_text", c.reply);
    EXPECT_EQ(actions.jsonCall("read_text", nlohmann::json::object()), c.expected);
  }
  bridge.answer("read_text", many);
  EXPECT_EQ(actions.jsonCall("read_text", nlohmann::json::object()), cut + "\n\u2026") << "counts characters, not bytes";
}

// A head is the text before a colon, trimmed of spaces and tabs, and it has to be a signed whole
// number from end to end: "+9" and "-3" count, while "12abc", "+-5" and "1 2" do not. Colons in
// front are skipped, so "::8:: y" gives 8, and a line of colons alone gives nothing.
TEST(MacActionsIds, WindowAndElementIdsComeFromTheHeadsOfReplyLines) {
  struct Case {
    std::string reply;
    // Looked for from the second line on, because an inspection reply opens with the application's
    // own line. "4: AXButton" as the sole line therefore gives no window, though it gives element
    // 4.
    std::optional<int64_t> window;
    std::optional<int64_t> element;
  } cases[] = {
      {"abc: 5\n+9: x", 9, 9},
      {"Header\n  17: x", 17, 17},
      {"Header\n\t-3\t: x", -3, -3},
      {"Header", std::nullopt, std::nullopt},
      {"4: AXButton", std::nullopt, 4},
      {"Header\n\n:::\n::8:: y", 8, 8},
      {"Header\n12abc: x\n+-5: y\n1 2: z", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MacActions::firstWindowID(c.reply), c.window) << c.reply;
    EXPECT_EQ(MacActions::firstElementID(c.reply), c.element) << c.reply;
  }
}

TEST_F(MacActionsTest, WriteNoteTypesTheTitleABlankLineAndTheBody) {
  bridge.answer("App", "Opened Notes.");
  bridge.answer("Shortcut", "Pressed cmd+n.");
  bridge.answer("Type", "Typed 5 characters.");
  // The replies of the three scripted steps are joined by line breaks; the "ok" of the two Waits
  // is left out.
  EXPECT_EQ(actions.writeNote("T", "B"), "Opened Notes.\nPressed cmd+n.\nTyped 5 characters.");
  EXPECT_THAT(bridge.callTexts(),
              ElementsAre(R"(App {"name":"Notes"})", R"(Wait {"seconds":1})",
                          R"(Shortcut {"app":"Notes","keys":["cmd","n"]})", R"(Wait {"seconds":0.6})",
                          R"(Type {"app":"Notes","text":"T\n\nB"})"));

  // An empty title drops the blank line as well, so the text does not start with "\n\n". The
  // earlier replies are used up by now, so only the last recorded call is compared.
  actions.writeNote("", "Only the body");
  EXPECT_EQ(bridge.callTexts().back(), R"(Type {"app":"Notes","text":"Only the body"})");
}

TEST(MacActionsUrls, KnownSitesComeFirstThenWebAddressesThenASearch) {
  struct Case {
    std::string text;
    std::string url;
  } cases[] = {
      {"example.com", "https://example.com"},
      {"  example.com/a?b=1 \n", "https://example.com/a?b=1"},
      {"weather today", "https://www.google.com/search?q=weather%20today"},
      {"C++ & more", "https://www.google.com/search?q=C%2B%2B%20%26%20more"},
      {"G-mail", "https://www.google.com/search?q=G-mail"},
      {"HTTP://example.com/x", "HTTP://example.com/x"},
      {"https://finance.yahoo.com/quote/AAPL", "https://finance.yahoo.com/"},
      {"Yahoo Finance portfolio", "https://finance.yahoo.com/portfolios"},
      {"gmail spam", "https://mail.google.com/mail/u/0/#spam"},
      {"Google mail", "https://mail.google.com/"},
      {"Google", "https://www.google.com/"},
      {"open google", "https://www.google.com/search?q=open%20google"},
      {"GitHub!", "https://github.com/"},
      // Only web pages are opened; other addresses are searched for.
      {"ftp://x", "https://www.google.com/search?q=ftp%3A%2F%2Fx"},
      {"file:///etc/passwd", "https://www.google.com/search?q=file%3A%2F%2F%2Fetc%2Fpasswd"},
      {"javascript://%0aalert(1)", "https://www.google.com/search?q=javascript%3A%2F%2F%250aalert%281%29"},
  };
  for (const auto& c : cases) EXPECT_EQ(MacActions::cookedURL(c.text), c.url) << c.text;
  // The lookup of known sites on its own, without the fallback to a search: no value means that no
  // site matched.
  EXPECT_EQ(MacActions::siteURL("open google"), std::nullopt);
  EXPECT_EQ(MacActions::siteURL("G-mail"), std::nullopt);
}

TEST_F(MacActionsTest, OpenURLGivesUpWithoutNavigatingWhenTheBrowserShowsNoWindow) {
  bridge.answer("App", "Opened Safari.");
  bridge.answer("inspect_application", "Safari: no windows");
  // A second look follows after another Wait. Its reply, not the first one's, appears in the
  // result, and no navigate call is made.
  bridge.answer("inspect_application", "Safari: still no windows");

  EXPECT_EQ(actions.openURL("example.com"), "Opened Safari.\nSafari: still no windows");
  EXPECT_THAT(bridge.callTexts(),
              ElementsAre(R"(App {"name":"Safari"})", R"(Wait {"seconds":1.5})",
                          R"(inspect_application {"name":"Safari"})", R"(Wait {"seconds":1.5})",
                          R"(inspect_application {"name":"Safari"})"));
}

TEST(MacActionsBrowser, OpenURLNavigatesChromesWindowAndReadsThePage) {
  // The fixture's desktop has no Chrome, so this test builds its own. value() throws if the scene
  // text is refused, which fails the test here and not at a later mismatch.
  auto desktop = SimulatedDesktop::fromSceneText(kChromeInstalled).value();
  ScriptedToolCaller bridge;
  MacActions actions(bridge, *desktop);
  bridge.answer("inspect_application", "Google Chrome\n31: New Tab");
  bridge.answer("navigate", "Loaded.");
  bridge.answer("read_text", "Example Domain");

  // A search takes the same path as opening an address: "weather today" becomes the search URL,
  // and window 31 serves as windowId for navigate and as elementId for read_text.
  EXPECT_EQ(actions.searchWeb("weather today"),
            "Opened https://www.google.com/search?q=weather%20today in Google Chrome. Loaded.\nExample Domain");
  EXPECT_THAT(bridge.callTexts(),
              ElementsAre(R"(App {"name":"Google Chrome"})", R"(Wait {"seconds":1.5})",
                          R"(inspect_application {"name":"Google Chrome"})",
                          R"(navigate {"url":"https://www.google.com/search?q=weather%20today","windowId":31})",
                          R"(Wait {"seconds":3.5})", R"(read_text {"asText":true,"elementId":31,"maxChars":2500})"));
}

TEST_F(MacActionsTest, ReadFrontReadsTheFrontWindowOrSaysWhyNot) {
  bridge.answer("inspect_application", "No frontmost application.");
  EXPECT_EQ(actions.readFront(), "No frontmost application.");
  bridge.answer("inspect_application", "TextEdit\n5: Untitled");
  bridge.answer("read_text", "Hello");
  EXPECT_EQ(actions.readFront(), "Hello");
  // The bridge keeps its calls for the whole test, so the first inspection, which found no window
  // and led to no read, is listed too.
  EXPECT_THAT(bridge.callTexts(), ElementsAre("inspect_application {}", "inspect_application {}",
                                              R"(read_text {"asText":true,"elementId":5,"maxChars":2500})"));
}

}  // namespace
}  // namespace nurlo
