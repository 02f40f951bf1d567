// press_element, set_value and scroll_element on the simulated desktop, on
// virtual time: which route each took, what it posted, and what it says.
#include <gtest/gtest.h>

#include "accessibility/ax_attributes.h"
#include "accessibility/element_press.h"
#include "accessibility/element_registry.h"
#include "accessibility/element_scroll.h"
#include "accessibility/element_value.h"
#include "accessibility/window_snapshot.h"
#include "config/server_config.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace nurlo::testing {
namespace {

// Panel reacts to the accessibility API and to clicks posted to it; Kiosk
// only to the real mouse and keyboard.
const char* kScene = R"({"displays": [{"frame": [0, 0, 1280, 800]}], "pointer": [1000, 700],
  "applications": [
    {"pid": 21, "bundleId": "com.example.Panel", "name": "Panel", "frontmost": true,
     "elements": [{"key": "dock", "role": "AXButton", "title": "Dock", "frame": [600, 760, 40, 40]}],
     "windows": [{"key": "settings", "title": "Settings", "frame": [0, 0, 600, 400], "children": [
       {"key": "wifi", "role": "AXCheckBox", "title": "Wi-Fi", "value": 0, "frame": [10, 10, 80, 20],
        "onPress": {"toggle": "AXValue"}},
       {"key": "inert", "role": "AXButton", "title": "Inert", "frame": [10, 40, 80, 20]},
       {"key": "lazy", "role": "AXButton", "title": "Lazy", "frame": [10, 70, 80, 20],
        "onClick": {"retitle": "Lazy clicked"}},
       {"key": "clicky", "role": "AXButton", "title": "Clicky", "actions": [], "frame": [10, 100, 80, 20],
        "onClick": {"retitle": "Clicked"}},
       {"key": "dead", "role": "AXButton", "title": "Dead", "actions": [], "frame": [10, 130, 80, 20]},
       {"key": "ghost", "role": "AXButton", "title": "Ghost", "actions": []},
       {"key": "files", "role": "AXList", "title": "Files", "frame": [200, 10, 200, 100], "children": [
         {"role": "AXStaticText", "value": "report.pdf", "frame": [200, 10, 200, 20]}]},
       {"key": "name", "role": "AXTextField", "title": "Name", "value": "old", "frame": [200, 150, 200, 24],
        "actions": ["AXConfirm"]},
       {"key": "code", "role": "AXTextField", "title": "Code", "value": "1234", "valueWrites": "ignore",
        "frame": [200, 180, 200, 24]},
       {"key": "search", "role": "AXTextField", "title": "Search", "value": "cats", "valueWrites": "refuse",
        "frame": [200, 210, 200, 24]},
       {"key": "address", "role": "AXTextField", "description": "Address and search bar", "value": "",
        "actions": ["AXConfirm"], "frame": [200, 240, 200, 24]},
       {"key": "password", "role": "AXSecureTextField", "title": "Password", "frame": [200, 270, 200, 24]},
       {"key": "plain", "role": "AXTextField", "title": "Plain", "frame": [200, 300, 200, 24]},
       {"key": "list", "role": "AXScrollArea", "title": "List", "contentHeight": 600, "frame": [420, 10, 160, 100],
        "children": [{"role": "AXButton", "title": "Row 1", "frame": [420, 10, 160, 20]},
                     {"role": "AXButton", "title": "Row 2", "frame": [420, 40, 160, 20]}]}]}]},
    {"pid": 22, "bundleId": "com.example.Kiosk", "name": "Kiosk", "postedEvents": "ignore",
     "windows": [{"key": "kiosk", "title": "Kiosk", "frame": [700, 0, 400, 300], "children": [
       {"key": "go", "role": "AXButton", "title": "Go", "actions": [], "frame": [10, 10, 80, 20],
        "onClick": {"retitle": "Gone"}},
       {"key": "pin", "role": "AXTextField", "title": "PIN", "valueWrites": "refuse", "settable": ["AXValue"],
        "frame": [10, 40, 80, 20]}]}]}]})";

// The scene is loaded afresh for each test, but the element registry and the snapshot store are
// shared by the whole process. Ids therefore depend on what ran before, and the expected texts are
// built from id() and not from fixed numbers.
class ElementActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The active configuration is global, so it is kept here and put back in TearDown for the
    // tests that follow.
    saved = activeConfig();
    useMode(BackgroundMode::prefer);
    desktop = SimulatedDesktop::fromSceneText(kScene, clock).value();
    scope = std::make_unique<ScopedPlatform>(desktop);
  }
  void TearDown() override { setActiveConfig(saved); }

  void useMode(BackgroundMode mode) {
    // Starts from a default configuration, so a mode change also resets every other setting to its
    // default.
    ServerConfig config;
    config.policy.backgroundMode = mode;
    setActiveConfig(config);
  }

  // Registering an element again has to return the id it already has: the tests take the number
  // once for the expected text and call id() again for the action.
  int64_t id(const std::string& key) { return ElementRegistry::shared().registerElement(desktop->element(key)); }
  std::string title(const std::string& key) { return axString(desktop->element(key), "AXTitle"); }
  // An unreadable value becomes "?", which keeps it apart from a value that is readable but empty.
  std::string value(const std::string& key) { return axValueString(desktop->element(key)).value_or("?"); }

  // The mouse and key events posted since the last call: (pid or -1, kind).
  std::vector<std::pair<int, std::string>> posted() {
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& event : desktop->postedEvents()) {
      // An event without a pid went to the system as a whole, as the real cursor's clicks do.
      // Hence -1 in an expected list means that the user's own pointer was used.
      const int pid = event.pid ? *event.pid : -1;
      if (const auto* mouse = std::get_if<MouseEvent>(&event.event)) {
        if (mouse->kind == MouseEventKind::down) seen.emplace_back(pid, "down");
        if (mouse->kind == MouseEventKind::up) seen.emplace_back(pid, "up");
      } else if (const auto* key = std::get_if<KeyEvent>(&event.event)) {
        // Key releases are left out, so one keystroke is one entry.
        if (key->down) seen.emplace_back(pid, "key " + std::to_string(key->keyCode));
      } else {
        seen.emplace_back(pid, "scroll");
      }
    }
    // Each call empties the log. Events that a test does not collect show up in its next call, so
    // a check for silence needs the earlier ones read first.
    desktop->clearPostedEvents();
    return seen;
  }

  ServerConfig saved;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop;
  // Declared last so that it is destroyed first, while the desktop is still there.
  std::unique_ptr<ScopedPlatform> scope;
};

using Events = std::vector<std::pair<int, std::string>>;

TEST_F(ElementActions, PressRoutesAndTheirTexts) {
  const std::string wifi = std::to_string(id("wifi"));
  // The second argument asks for verification, and the third allows escalation to a click when
  // AXPress changes nothing.
  auto outcome = pressElement(id("wifi"), true, false);
  EXPECT_EQ(outcome, (ActionOutcome{"Pressed element " + wifi +
                                        " via AXPress, and VERIFIED it: the window's accessibility tree changed. Real "
                                        "cursor was not moved.",
                                    false}));
  EXPECT_EQ(value("wifi"), "1");
  // The checkbox was switched by AXPress alone; no mouse or key event was needed.
  EXPECT_TRUE(posted().empty());

  // Not verified, yet the baseline was taken just before the press.
  outcome = pressElement(id("wifi"), false, false);
  EXPECT_EQ(outcome.message, "Pressed element " + wifi +
                                 " via AXPress. The effect was not verified, because verify was false — confirm with "
                                 "diff_window if it matters. Real cursor was not moved.");
  auto baseline = WindowSnapshotStore::shared().baseline(desktop->element("settings"));
  ASSERT_TRUE(baseline);
  // The first press set the checkbox to 1 and the second set it back to 0, so checked=true can
  // only come from a baseline taken between them. The point is the centre of the frame: 10 + 80/2
  // = 50 and 10 + 20/2 = 20.
  EXPECT_TRUE(baseline->contains("AXCheckBox \"Wi-Fi\" checked=true near (50, 20)"));

  // Dock hangs directly under the application and not in a window, so there is no tree to compare
  // before and after.
  EXPECT_EQ(pressElement(id("dock"), true, false).message,
            "Pressed element " + std::to_string(id("dock")) +
                " via AXPress. The effect could not be verified, because this element reports no containing window — "
                "confirm with diff_window if it matters. Real cursor was not moved.");

  // Inert accepts AXPress but has no reaction to it. Without escalation the press ends there, with
  // a message that says so and no click posted.
  const std::string inert = std::to_string(id("inert"));
  outcome = pressElement(id("inert"), true, false);
  EXPECT_FALSE(outcome.fallbackUsed);
  EXPECT_TRUE(outcome.message.starts_with("AXPress on element " + inert + " was ACCEPTED but had NO observable effect"))
      << outcome.message;
  EXPECT_TRUE(posted().empty());

  // Accepted but ignored, with escalate: the click posted to the process works.
  outcome = pressElement(id("lazy"), true, true);
  // Lazy reacts to clicks only. Its frame starts at (10, 70) and measures 80 by 20, which puts the
  // click at (50, 80).
  EXPECT_EQ(outcome, (ActionOutcome{"fallback_used: true — AXPress was accepted but changed nothing; a click posted "
                                    "directly to pid 21 at (50, 80) worked, and the window changed. Real cursor was "
                                    "not moved.",
                                    true}));
  EXPECT_EQ(title("lazy"), "Lazy clicked");
  EXPECT_EQ(posted(), (Events{{21, "down"}, {21, "up"}}));

  // AXPress fails: the click is posted whatever escalate says.
  const std::string clicky = std::to_string(id("clicky"));
  // Clicky lists no actions, so AXPress cannot work and a click is the only route left. Since
  // verification is off, the message must not claim an effect, although the title below shows
  // there was one.
  outcome = pressElement(id("clicky"), false, false);
  EXPECT_EQ(outcome, (ActionOutcome{"fallback_used: true — element " + clicky +
                                        " does not expose AXPress; posted a click at (50, 110) directly to pid 21. The "
                                        "effect was NOT verified, so confirm with diff_window. Real cursor was not "
                                        "moved.",
                                    true}));
  EXPECT_EQ(title("clicky"), "Clicked");

  // Ghost has neither actions nor a frame, so there is no route to try and no point to click. That
  // is a failure with no fallback used.
  EXPECT_EQ(pressElement(id("ghost"), true, true),
            (ActionOutcome{"Element " + std::to_string(id("ghost")) +
                               " does not support AXPress and has no position/size to fall back on.",
                           false, ToolOutcome::failed}));
  // A stop (here the client's cancellation) ends the press before its effect is judged.
  EXPECT_EQ(posted(), (Events{{21, "down"}, {21, "up"}}));  // the click above
  std::stop_source stop;
  // Requested before the call, so the press meets the stop at its first check.
  stop.request_stop();
  // Escalation is allowed here and Inert ignores AXPress, so without the stop a click would
  // follow. The empty event list below shows that the stop comes before that step.
  EXPECT_EQ(pressElement(id("inert"), true, true, stop.get_token()),
            (ActionOutcome{"The press of element " + inert + " was cancelled before its effect was checked.", false,
                           ToolOutcome::failed}));
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(pressElement(987'654, true, false).message,
            "No element registered with id 987654. Call inspect_window or find_element first.");
  // The pointer is still where the scene placed it, so none of the presses above moved it.
  EXPECT_EQ(desktop->pointerLocation(), (Point{1000, 700}));
}

TEST_F(ElementActions, PressFallsBackToTheRealCursorUnlessStrict) {
  const std::string dead = std::to_string(id("dead"));
  // Strict mode still allows a click posted to the process, but refuses the real cursor that would
  // come next.
  useMode(BackgroundMode::strict);
  auto outcome = pressElement(id("dead"), true, false);
  // True although the press was refused in the end, because a fallback click had already been
  // posted.
  EXPECT_TRUE(outcome.fallbackUsed);
  EXPECT_TRUE(outcome.message.starts_with("fallback_used: true — element " + dead +
                                          " does not expose AXPress, and a click posted to its process changed "
                                          "nothing either. Refused: "))
      << outcome.message;
  // Both events carry the pid of Panel; a -1 here would mean that strict mode had touched the real
  // cursor.
  EXPECT_EQ(posted(), (Events{{21, "down"}, {21, "up"}}));

  // The same element under the looser mode, so the difference in outcome comes from the mode
  // alone.
  useMode(BackgroundMode::prefer);
  outcome = pressElement(id("dead"), true, false);
  EXPECT_EQ(outcome, (ActionOutcome{"Element " + dead +
                                        " did not respond to ANY press route: element " + dead +
                                        " does not expose AXPress, a click posted to its process at (50, 140), and a "
                                        "real system-cursor click at (50, 140) with its window frontmost all left the "
                                        "window's accessibility tree unchanged. Likely causes, in order: the element "
                                        "is disabled, the click is landing on something else (re-run find_element and "
                                        "check the coordinates), or its effect is real but invisible to the "
                                        "accessibility API.",
                                    true, ToolOutcome::failed}));
  // Shows the order of the routes: first the click posted to pid 21, then the real one without a
  // pid. The real cursor is used only after the posted click has changed nothing.
  EXPECT_EQ(posted(), (Events{{21, "down"}, {21, "up"}, {-1, "down"}, {-1, "up"}}));
  EXPECT_EQ(desktop->pointerLocation(), (Point{1000, 700}));  // put back

  // Kiosk ignores the posted click; the real one works, and Panel is put back in front.
  const std::string go = std::to_string(id("go"));
  // Frames in the scene are relative to their window. Kiosk's window starts at x = 700 and the
  // button at 10 with a width of 80, so the click lands at 700 + 10 + 40 = 750, and at 0 + 10 + 10
  // = 20 down.
  outcome = pressElement(id("go"), true, false);
  EXPECT_TRUE(outcome.fallbackUsed);
  EXPECT_TRUE(outcome.message.starts_with("fallback_used: true — element " + go +
                                          " does not expose AXPress, and a click posted to its process did nothing "
                                          "either, so the window was brought forward and clicked at (750, 20) with "
                                          "the REAL system cursor, which worked. The cursor was put back."))
      << outcome.message;
  EXPECT_TRUE(outcome.message.ends_with(" This app ignores background input: expect to need focus for further actions "
                                        "on it."))
      << outcome.message;
  EXPECT_EQ(title("go"), "Gone");
  // The real click needed Kiosk in front, so finding Panel there again shows that the earlier
  // order was restored.
  EXPECT_EQ(desktop->frontmostApplication()->pid, 21);
}

TEST_F(ElementActions, SetValueWritesAndReadsBack) {
  // Plain is written twice: the empty string must clear "Ada" and count as a successful write, not
  // as a missing value. Code accepts a write but keeps 1234, which only reading back can reveal.
  // The password cannot be confirmed by reading back.
  struct {
    std::string key;
    std::string value;
    std::string text;  // after "element <id>" or "Element <id>"
    std::string after;  // the element's value afterwards
  } cases[] = {
      {"plain", "Ada", " via the Accessibility API. Real cursor was not moved.", "Ada"},
      {"plain", "", " via the Accessibility API. Real cursor was not moved.", ""},
      {"code", "9999",
       " accepted the AXValue write, but its value reads back differently, so the value was NOT set. Real cursor was "
       "not moved.",
       "1234"},
      {"password", "hunter2",
       " via the Accessibility API, but it could not be read back, so it is not confirmed. Real cursor was not moved.",
       "hunter2"},
  };
  for (const auto& c : cases) {
    const std::string number = std::to_string(id(c.key));
    auto outcome = setElementValue(id(c.key), c.value, false);
    // The opening words depend on the result: "Element" for a write that did not take, "Wrote the
    // value" for one that is unconfirmed, and "Set value" for one that was read back.
    const std::string expected = c.key == "code"       ? "Element " + number + c.text
                                 : c.key == "password" ? "Wrote the value of element " + number + c.text
                                                       : "Set value on element " + number + c.text;
    // Only the ignored write is a failure. The unconfirmed password counts as a success, with the
    // doubt stated in the text.
    EXPECT_EQ(outcome, (ActionOutcome{expected, false,
                                      c.key == "code" ? ToolOutcome::failed : ToolOutcome::succeeded}))
        << c.key;
    // Checks the field itself and not the message. The password did arrive, even though the action
    // says it could not confirm it.
    EXPECT_EQ(value(c.key), c.after) << c.key;
  }
  // A write that was accepted and then ignored does not lead to typing; the fallback is left for
  // elements that refuse the write.
  EXPECT_TRUE(posted().empty());
}

TEST_F(ElementActions, SubmitConfirmsAndBacksAddressBarsWithReturn) {
  const std::string name = std::to_string(id("name"));
  // Name offers AXConfirm and is an ordinary field, so confirming is enough and no key is posted.
  EXPECT_EQ(setElementValue(id("name"), "Grace", true).message,
            "Set value on element " + name + " via the Accessibility API; confirmed via AXConfirm. Real cursor was not moved.");
  EXPECT_TRUE(posted().empty());
  // This field offers AXConfirm just as Name does. Its description marks it as an address bar,
  // which is why Return is sent on top.
  EXPECT_EQ(setElementValue(id("address"), "example.com", true).message,
            "Set value on element " + std::to_string(id("address")) +
                " via the Accessibility API; AXConfirm was accepted, and Return was posted to pid 21 as well, because "
                "address bars accept AXConfirm without acting on it. Real cursor was not moved.");
  // Return is key code 36. It carries a pid, so it goes to Panel and not to whichever application
  // has the keyboard.
  EXPECT_EQ(posted(), (Events{{21, "key 36"}}));
  // Plain does not offer AXConfirm, so Return takes its place and is posted once.
  EXPECT_EQ(setElementValue(id("plain"), "x", true).message,
            "Set value on element " + std::to_string(id("plain")) +
                " via the Accessibility API; AXConfirm unsupported, so Return was posted directly to pid 21. Real "
                "cursor was not moved.");
  EXPECT_EQ(posted(), (Events{{21, "key 36"}}));
}

TEST_F(ElementActions, TypingFallbackOnlyIntoAFocusedTextEntry) {
  const std::string search = std::to_string(id("search"));
  auto outcome = setElementValue(id("search"), "dogs", false);
  EXPECT_EQ(outcome, (ActionOutcome{"fallback_used: true — element " + search +
                                        " does not expose AXSetValue; clicked into it and typed the value directly in "
                                        "pid 21. Real cursor was not moved.",
                                    true}));
  // The old text "cats" was replaced; typing without clearing the field first would have left both
  // words in it.
  EXPECT_EQ(value("search"), "dogs");
  auto events = posted();
  // The number of keystrokes is left open. The assertion also guards the index into the list
  // below.
  ASSERT_GE(events.size(), 4u);
  // The click has to come before any key, because typing goes wherever the focus is.
  EXPECT_EQ(events[0], (std::pair<int, std::string>{21, "down"}));

  // A list takes no value: nothing is clicked, selected or deleted.
  const std::string files = std::to_string(id("files"));
  // An empty value is the dangerous case: typed over a list, it would be select-all and delete
  // with nothing put back.
  outcome = setElementValue(id("files"), "", false);
  // Refused and not failed, with no fallback used, because the role is checked before anything is
  // posted.
  EXPECT_EQ(outcome, (ActionOutcome{"Element " + files +
                                        " does not expose AXSetValue, and it is not a text field, text area, combo "
                                        "box or search field, so its value was NOT set: typing over it after "
                                        "select-all and delete could destroy its contents.",
                                    false, ToolOutcome::refused}));
  EXPECT_TRUE(posted().empty());

  // Kiosk ignores the posted click, so focus never arrives: nothing is typed.
  const std::string pin = std::to_string(id("pin"));
  // Pin claims that its value can be set but refuses the write, so the result of the write decides
  // on the fallback, not the claim.
  outcome = setElementValue(id("pin"), "0000", false);
  EXPECT_EQ(outcome, (ActionOutcome{"fallback_used: true — element " + pin +
                                        " does not expose AXSetValue; a click into it was posted to pid 22, but "
                                        "keyboard focus did not land in it, so nothing was typed and the value was NOT "
                                        "set. Real cursor was not moved.",
                                    true, ToolOutcome::failed}));
  // The click was posted to pid 22, and no key follows it. Typing without focus could have put the
  // text into another element.
  EXPECT_EQ(posted(), (Events{{22, "down"}, {22, "up"}}));

  // Ghost is a button and so no text entry either, but the message names the missing frame: that
  // is checked before the role.
  EXPECT_EQ(setElementValue(id("ghost"), "x", false).message,
            "Element " + std::to_string(id("ghost")) +
                " does not support AXSetValue and has no position/size to fall back on.");
}

TEST_F(ElementActions, ScrollElement) {
  // Kept as text because the element is destroyed further down, and its id is then read back from
  // this string.
  const std::string list = std::to_string(id("list"));
  auto outcome = scrollElement(id("list"), 0, -96);
  // The aim is the centre of the list: 420 + 160/2 = 500 and 10 + 100/2 = 60. Its content is 600
  // high in a frame of 100, so there is room to move and the tree changes.
  EXPECT_EQ(outcome, (ActionOutcome{"Scrolled element " + list +
                                        " (dx=0.0, dy=-96.0); posted directly to pid 21 at (500, 60), and VERIFIED it: "
                                        "the window's accessibility tree changed. Real cursor was not moved.",
                                    false}));
  // One request of -96 arrives as two events, so the distance is sent in steps and not in a single
  // jump.
  EXPECT_EQ(posted(), (Events{{21, "scroll"}, {21, "scroll"}}));
  // Unlike a press, a scroll has no accessibility route to try here: without a frame it stops at
  // once.
  EXPECT_EQ(scrollElement(id("ghost"), 1, 1).message,
            "Element " + std::to_string(id("ghost")) +
                " is live but reports no position/size, so there is nowhere to aim a scroll.");
  desktop->destroyElement("list");
  // The id is still registered although its element is gone, so the message speaks of a stale
  // element and not of an unknown id.
  EXPECT_NE(scrollElement(std::stoll(list), 0, 10).message.find("is STALE"), std::string::npos);
}

}  // namespace
}  // namespace nurlo::testing
