/*
 * Checks how input that needs the real pointer or keyboard is refused, delayed and undone. A
 * strict mode turns the action into a refusal text; otherwise the code waits for the user to
 * pause, runs the action, then puts the pointer and the frontmost application back and describes
 * this in a note. Scenes are JSON text on a virtual clock, so waits can be compared with exact
 * numbers.
 */
#include "input/focus_custody.h"

#include <gtest/gtest.h>

#include "platform/desktop_fixture.h"

namespace nurlo::testing {
namespace {

using namespace FocusCustody;

// Mail (501) and Notes (502, frontmost) on two displays; the user's habits
// come from the scene.
std::shared_ptr<SimulatedDesktop> desktopWith(const std::string& extra, std::shared_ptr<VirtualClock> clock) {
  // The extra text is pasted in as raw JSON between two members, so it must be empty or end with a
  // comma.
  std::string scene = R"({"displays": [{"frame": [0, 0, 1280, 800]}], "pointer": [640, 400],)" + extra + R"(
    "applications": [
      {"pid": 501, "name": "Mail", "windows": [{"title": "Inbox", "frame": [0, 0, 400, 300]}]},
      {"pid": 502, "name": "Notes", "frontmost": true, "windows": [{"title": "Note", "frame": [500, 0, 400, 300]}]},
      {"pid": 503, "windows": [{"title": "Nameless", "frame": [0, 400, 400, 300]}]}
    ]})";
  return SimulatedDesktop::fromSceneText(scene, std::move(clock)).value();
}

TEST(FocusCustody, BackgroundModeWords) {
  struct Case {
    const char* text;
    std::optional<BackgroundMode> mode;
  };
  // Blanks and tabs around the word are trimmed and case is ignored, but a newline is not trimmed,
  // so "strict\n" is unknown. Empty and unknown words both give no mode, which leaves the choice
  // to the caller.
  for (Case c : {Case{" Strict\t", BackgroundMode::strict}, Case{"never-focus", BackgroundMode::strict},
                 Case{"OFF", BackgroundMode::prefer}, Case{"auto", BackgroundMode::prefer}, Case{"", std::nullopt},
                 Case{"  ", std::nullopt}, Case{"sometimes", std::nullopt}, Case{"strict\n", std::nullopt}}) {
    EXPECT_EQ(parseBackgroundMode(c.text), c.mode) << c.text;
  }
}

TEST(FocusCustody, StrictRefusesWithTheActionInTheMiddle) {
  // Under prefer there is no refusal text, which is what lets the fallback go ahead.
  EXPECT_FALSE(refusal("type into that field with the global keyboard", BackgroundMode::prefer));
  EXPECT_EQ(refusal("type into that field with the global keyboard", BackgroundMode::strict),
            "Refused: every focus-free route failed, and finishing would have to type into that field with the global "
            "keyboard, which takes the frontmost application and the real cursor away from you. background mode is "
            "\"strict\", so nothing was done. Either retry when you are not using the machine, call focus_window on "
            "the target first if you do want it brought forward, or set policy.background to \"prefer\" in "
            "~/.nurlo/config.json (or QORVEL_BACKGROUND=prefer) to let fallbacks borrow focus and hand it straight "
            "back.");
}

TEST(FocusCustody, WaitsForAQuietMomentAfterTheUsersOwnTyping) {
  struct Case {
    const char* scene;
    double waited;
  };
  // The wait lasts until 0.9 s have passed since the latest activity: idle for 0.3 s leaves 0.6 s,
  // and the scroll 0.5 s ago outweighs the key 10 s ago and leaves 0.4 s. In the last two scenes
  // input arrives every 0.1 s up to 2 s, so that gap never comes and the wait gives up at 1.6 s.
  const Case cases[] = {
      {R"("userIdle": {"keyDown": 1.0},)", 0},
      {R"("userIdle": {"keyDown": 0.3},)", 0.6},
      {R"("userIdle": {"scrollWheel": 0.5, "keyDown": 10},)", 0.4},
      // Moving the pointer is not activity.
      {R"("userInput": [{"from": 0, "every": 0.1, "until": 2, "click": [5, 5]}],)", 1.6},
      {R"("userInput": [{"from": 0, "every": 0.1, "until": 2, "key": 0}],)", 1.6},
  };
  for (const auto& c : cases) {
    auto clock = std::make_shared<VirtualClock>();
    auto desktop = desktopWith(c.scene, clock);
    // Idle time is polled every 50 ms.
    EXPECT_NEAR(waitForAQuietMoment(*desktop), c.waited, 0.05 + 1e-6) << c.scene;
  }
}

TEST(FocusCustody, PutsThePointerAndTheFrontmostApplicationBack) {
  auto clock = std::make_shared<VirtualClock>();
  auto desktop = desktopWith(R"("userIdle": {"keyDown": 0.5},)", clock);
  auto borrowed = borrowingRealInput(*desktop, [&] {
    // The point lies inside Mail's window, so this click changes both the pointer and the
    // frontmost application, and both must be undone afterwards.
    desktop->postMouse({MouseEventKind::down, MouseButton::left, {100, 100}}, std::nullopt);
    desktop->postMouse({MouseEventKind::up, MouseButton::left, {100, 100}}, std::nullopt);
    EXPECT_EQ(desktop->frontmostApplication()->pid, 501);  // the real click brought Mail forward
  });
  EXPECT_TRUE(borrowed.ran);
  // The scene starts 0.5 s after a key press, so 0.9 - 0.5 gives the 400 ms in the note.
  EXPECT_EQ(borrowed.note, " Waited 400ms for a gap in your own typing first. Notes was frontmost before and has been put back.");
  EXPECT_EQ(desktop->pointerLocation(), (Point{640, 400}));
  EXPECT_EQ(desktop->frontmostApplication()->pid, 502);
}

TEST(FocusCustody, RestorationAcceptsLagsDeclinesOrHasNothingToDo) {
  struct Case {
    const char* activation;
    std::string note;
    double seconds;
  };
  // An activation that lags is waited for only as long as it takes, here 0.3 s. One that is
  // declined costs 0.95 s before the warning is given.
  const Case cases[] = {
      {R"("accept")", " Notes was frontmost before and has been put back.", 0},
      {R"({"lag": 0.3})", " Notes was frontmost before and has been put back.", 0.3},
      {R"("decline")",
       " WARNING: Notes was frontmost before and macOS declined to hand focus back within a second, so the target app "
       "may still be in front of you.",
       0.95},
  };
  for (const auto& c : cases) {
    auto clock = std::make_shared<VirtualClock>();
    std::string scene = R"({"displays": [{"frame": [0, 0, 1280, 800]}], "applications": [
      {"pid": 501, "name": "Mail", "windows": [{"frame": [0, 0, 400, 300]}]},
      {"pid": 502, "name": "Notes", "frontmost": true, "activation": )" +
                        std::string(c.activation) + R"(, "windows": [{"frame": [500, 0, 400, 300]}]}]})";
    auto desktop = SimulatedDesktop::fromSceneText(scene, clock).value();
    auto before = desktop->frontmostApplication();
    // Takes the front away from Notes, so that restoreFrontmost has something to undo.
    desktop->activate(501);
    const auto start = clock->now();
    EXPECT_EQ(note(0, restoreFrontmost(*desktop, before)), c.note) << c.activation;
    EXPECT_NEAR(clock->secondsSince(start), c.seconds, 1e-6) << c.activation;
  }

  auto clock = std::make_shared<VirtualClock>();
  auto desktop = desktopWith("", clock);
  EXPECT_EQ(note(0, restoreFrontmost(*desktop, std::nullopt)), " Focus did not have to change.");
  // The remembered application is still in front, so nothing is activated and no restoration is
  // claimed.
  EXPECT_EQ(note(0, restoreFrontmost(*desktop, desktop->frontmostApplication())), " Focus did not have to change.");
  // An application without a name is named by its process id.
  auto nameless = desktop->runningApplication(503);
  desktop->activate(501);
  // Milliseconds are cut, not rounded: 0.0419 s reads as 41ms. With a wait of 0, as in the other
  // calls, that sentence is left out.
  EXPECT_EQ(note(0.0419, restoreFrontmost(*desktop, nameless)),
            " Waited 41ms for a gap in your own typing first. pid 503 was frontmost before and has been put back.");
  // One that quit meanwhile needs nothing.
  auto mail = desktop->runningApplication(501);
  desktop->activate(502);
  // The value in mail was taken while the process ran and now names one that is gone. That must
  // not end in the warning about a declined activation.
  desktop->terminate(501);
  EXPECT_EQ(note(0, restoreFrontmost(*desktop, mail)), " Focus did not have to change.");
}

}  // namespace
}  // namespace nurlo::testing
