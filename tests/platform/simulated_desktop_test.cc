/*
 * Runs a desktop built from a scene and checks how it answers input, accessibility calls,
 * captures, scripts and notifications. Each SimulatedDesktopTest case builds its own fixture, so
 * pressed buttons, quit applications and withdrawn permissions do not carry over to the next.
 * Events go in through platform(), and their effect is read back from elements that
 * desktop.element finds by their scene key. Cases about time advance the fixture's clock instead
 * of sleeping. The SceneLoading cases need no fixture: they check which scene texts load, what a
 * refusal says and how loading time grows.
 */
#include "platform/simulated/simulated_desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/desktop_fixture.h"
#include "platform/simulated/scene_loader.h"
#include "testing/cpu_time.h"

namespace nurlo {
namespace {

using testing::DesktopFixture;

std::string textOf(const AXResult<AXValue>& value) {
  if (!value || !std::holds_alternative<std::string>(*value)) return "<none>";
  return std::get<std::string>(*value);
}

// Gives -1 for a failed read or a value that is not a double. The tests compare with 0, which a
// failed read therefore cannot produce.
double numberOf(const AXResult<AXValue>& value) {
  return value && std::holds_alternative<double>(*value) ? std::get<double>(*value) : -1;
}

// Members are initialised in the order they are declared: fixture has to stay first, because
// desktop binds to what it holds and ax is asked of platform() only once it stands.
struct SimulatedDesktopTest : ::testing::Test {
  DesktopFixture fixture;
  SimulatedDesktop& desktop = *fixture.desktop;
  Accessibility& ax = platform().accessibility();

  // Posts a full press and release at one point. Without a pid the events go to the whole session,
  // and with one they are addressed to that process alone.
  void click(Point at, std::optional<pid_t> pid = std::nullopt) {
    platform().input().postMouse({MouseEventKind::down, MouseButton::left, at, 1}, pid);
    platform().input().postMouse({MouseEventKind::up, MouseButton::left, at, 1}, pid);
  }
  // Sends one down and up pair for each UTF-16 unit, with key code 0 and the character as the
  // event's text. A character outside the basic plane would be split into two pairs; the texts
  // used here have none.
  void type(const std::u16string& text, std::optional<pid_t> pid = std::nullopt) {
    for (char16_t c : text) {
      platform().input().postKey({0, true, 0, std::u16string(1, c)}, pid);
      platform().input().postKey({0, false, 0, std::u16string(1, c)}, pid);
    }
  }
  // The events carry no text, so whatever happens must follow from the key code and the flags.
  // They go to the session, not to one process.
  void press(uint16_t keyCode, uint64_t flags = 0) {
    platform().input().postKey({keyCode, true, flags, {}}, std::nullopt);
    platform().input().postKey({keyCode, false, flags, {}}, std::nullopt);
  }
};

TEST_F(SimulatedDesktopTest, HandlesObtainedSeparatelyForOneElementAreEqual) {
  // The same window is reached downwards from its application and then upwards from an element
  // inside it. Equality has to rest on the element itself, not on the route or on the handle
  // object.
  AXElement window = std::get<std::vector<AXElement>>(*ax.copyAttributeValue(ax.applicationElement(502), "AXWindows"))[0];
  AXElement again = std::get<AXElement>(*ax.copyAttributeValue(desktop.element("body"), "AXWindow"));
  EXPECT_EQ(window, again);
  // Equal handles must hash alike, or a hash container would hold one element twice.
  EXPECT_EQ(window.hash(), again.hash());
  EXPECT_NE(window, desktop.element("body"));
  EXPECT_EQ(ax.applicationElement(502), std::get<AXElement>(*ax.copyAttributeValue(window, "AXParent")));
}

TEST_F(SimulatedDesktopTest, DestroyedElementsAndQuitApplicationsFailEveryRead) {
  // Both handles are taken before anything is destroyed, because the test is about what an old
  // handle answers.
  AXElement send = desktop.element("send");
  AXElement app = ax.applicationElement(501);
  desktop.destroyElement("send");
  EXPECT_EQ(ax.copyAttributeValue(send, "AXRole").error(), AXError::invalidElement);
  EXPECT_EQ(ax.performAction(send, "AXPress").error(), AXError::invalidElement);

  AXElement inbox = desktop.element("inbox");
  ASSERT_TRUE(platform().workspace().terminate(501));
  // For an element of an application that quit, only the failure is checked. The application's own
  // handle must answer cannotComplete, unlike the invalidElement of a destroyed element.
  EXPECT_FALSE(ax.copyAttributeValue(inbox, "AXRole"));
  EXPECT_EQ(ax.copyAttributeValue(app, "AXWindows").error(), AXError::cannotComplete);
  EXPECT_FALSE(platform().workspace().runningApplication(501));
}

TEST_F(SimulatedDesktopTest, ReactionsToggleRetitleAndOpenMenus) {
  AXElement remember = desktop.element("remember");
  ASSERT_TRUE(ax.performAction(remember, "AXPress"));
  // The press switches the value off. As numberOf turns failures into -1, this 0 is a value that
  // was really read.
  EXPECT_EQ(numberOf(ax.copyAttributeValue(remember, "AXValue")), 0);

  AXElement more = desktop.element("more");
  ASSERT_TRUE(ax.performAction(more, "AXPress"));
  // The item is looked up after the press on more, since that press opens the menu it belongs to.
  // The assertion below stops the test if no menu opened.
  AXElement archive = desktop.element("archive");
  ASSERT_TRUE(archive);
  ASSERT_TRUE(ax.performAction(archive, "AXPress"));
  // Choosing the item retitles the button that opened the menu, not the item, whose handle is
  // already dead by then.
  EXPECT_EQ(textOf(ax.copyAttributeValue(more, "AXTitle")), "Archived");
  // Choosing an item closed the menu.
  EXPECT_EQ(ax.copyAttributeValue(archive, "AXRole").error(), AXError::invalidElement);

  // An element that exists but takes no press answers actionUnsupported, so callers can tell it
  // from one that has gone.
  EXPECT_EQ(ax.performAction(desktop.element("status"), "AXPress").error(), AXError::actionUnsupported);
}

TEST_F(SimulatedDesktopTest, EscapeClosesAnOpenMenu) {
  ASSERT_TRUE(ax.performAction(desktop.element("more"), "AXPress"));
  // Kept from while the menu is open, so that the read after Escape tests a handle that used to
  // work.
  AXElement archive = desktop.element("archive");
  press(KeyCode::escape);
  EXPECT_FALSE(ax.copyAttributeValue(archive, "AXRole"));
}

TEST_F(SimulatedDesktopTest, DelayedReactionsHappenWhenTheirTimeComes) {
  ASSERT_TRUE(ax.performAction(desktop.element("later"), "AXPress"));
  // No element has this key yet, and the lookup then gives a handle that tests false.
  EXPECT_FALSE(desktop.element("toast"));
  // Moving the clock is enough to let the delayed reaction happen; no real time passes.
  fixture.clock->advance(std::chrono::seconds(2));
  EXPECT_EQ(textOf(ax.copyAttributeValue(desktop.element("toast"), "AXValue")), "Done");
}

TEST_F(SimulatedDesktopTest, KeysReachTheFocusedElement) {
  AXElement body = desktop.element("body");
  // The field starts as "milk" and typing adds at its end. Deleting then takes off one character,
  // the final "s", which leaves "milk and egg".
  type(u" and eggs");
  EXPECT_EQ(textOf(ax.copyAttributeValue(body, "AXValue")), "milk and eggs");
  press(KeyCode::deleteKey);
  EXPECT_EQ(textOf(ax.copyAttributeValue(body, "AXValue")), "milk and egg");
  // Command-A selects the whole text, so the next typing replaces it. Without the selection,
  // "bread" would be added after "milk and egg".
  press(KeyCode::a, ModifierFlag::command);
  type(u"bread");
  EXPECT_EQ(textOf(ax.copyAttributeValue(body, "AXValue")), "bread");
  press(KeyCode::returnKey);
  // Return leaves a trace on another element: the field's submission changes the title of status.
  EXPECT_EQ(textOf(ax.copyAttributeValue(desktop.element("status"), "AXTitle")), "submitted");
}

TEST_F(SimulatedDesktopTest, KeysToOneProcessLeaveTheFrontmostAlone) {
  // Mail has no focused element, so nothing is typed anywhere.
  type(u"x", 501);
  // The body has the focus in the frontmost application, so the same key posted without a pid
  // would have made this "milkx".
  EXPECT_EQ(textOf(ax.copyAttributeValue(desktop.element("body"), "AXValue")), "milk");
}

TEST_F(SimulatedDesktopTest, AClickHitsTheTopmostWindowAndPressesItsElement) {
  // Where Notes covers Mail, the hit lands on Notes.
  auto hit = ax.elementAtPosition(ax.systemWideElement(), 320, 290);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, desktop.element("remember"));

  // Mail's Send button lies under nothing: clicking it brings Mail forward.
  click({130, 150});
  // A click at a point has the same effect as a press action on the element found there, here the
  // change of title.
  EXPECT_EQ(textOf(ax.copyAttributeValue(desktop.element("send"), "AXTitle")), "Sent");
  EXPECT_EQ(platform().workspace().frontmostApplication()->pid, 501);
  EXPECT_EQ(*platform().input().pointerLocation(), (Point{130, 150}));
  // The point that gave remember before the click now gives inbox. So the click changed the
  // stacking order that hit tests use, not just the record of which application is frontmost.
  EXPECT_EQ(*ax.elementAtPosition(ax.systemWideElement(), 320, 290), desktop.element("inbox"));
}

TEST_F(SimulatedDesktopTest, AClickToOneProcessMovesNeitherPointerNorFocus) {
  // The point lies on remember, whose value does change to 0. The click therefore arrives, and the
  // two checks after it show what it leaves alone.
  click({330, 290}, 502);
  EXPECT_EQ(numberOf(ax.copyAttributeValue(desktop.element("remember"), "AXValue")), 0);
  EXPECT_EQ(*platform().input().pointerLocation(), (Point{10, 10}));
  EXPECT_EQ(platform().workspace().frontmostApplication()->pid, 502);
}

TEST_F(SimulatedDesktopTest, ScrollingMovesTheContentWithinItsLimits) {
  AXElement row = desktop.element("row1");
  platform().input().postScroll({-150, 0, Point{400, 450}}, std::nullopt);
  // Scrolling by -150 moves the row up to y = 250. A further -500 would put it at -250, but the
  // content stops at its limit and the row stays at 200, only 50 higher.
  EXPECT_EQ(std::get<Point>(*ax.copyAttributeValue(row, "AXPosition")), (Point{310, 250}));
  platform().input().postScroll({-500, 0, Point{400, 450}}, std::nullopt);
  EXPECT_EQ(std::get<Point>(*ax.copyAttributeValue(row, "AXPosition")), (Point{310, 200}));
}

TEST_F(SimulatedDesktopTest, AnUnresponsiveApplicationCostsTheMessagingTimeout) {
  AXElement app = ax.applicationElement(503);
  // The timeout is set on the application's element before the read, because the read that follows
  // is charged with it.
  ax.setMessagingTimeout(app, 0.5);
  auto start = platform().clock().now();
  EXPECT_EQ(ax.copyAttributeValue(app, "AXRole").error(), AXError::cannotComplete);
  // The time is compared exactly, which works because the wait is booked on the platform's clock
  // and not measured on a real one.
  EXPECT_DOUBLE_EQ(platform().clock().secondsSince(start), 0.5);
}

TEST_F(SimulatedDesktopTest, AnUntrustedProcessIsRefused) {
  desktop.setTrusted(false);
  EXPECT_FALSE(ax.isProcessTrusted(true));
  // Asking with true counts as one prompt shown to the user, and the answer is still no.
  EXPECT_EQ(desktop.trustPrompts(), 1);
  // The element exists and its role could otherwise be read, so the refusal comes from the missing
  // trust alone.
  EXPECT_EQ(ax.copyAttributeValue(desktop.element("body"), "AXRole").error(), AXError::apiDisabled);
}

TEST_F(SimulatedDesktopTest, SettingAttributesChecksSettabilityAndType) {
  AXElement body = desktop.element("body");
  EXPECT_TRUE(ax.setAttributeValue(body, "AXValue", AXValue(std::string("tea"))));
  EXPECT_EQ(textOf(ax.copyAttributeValue(body, "AXValue")), "tea");
  // The two refusals differ: a number for a text attribute is illegalArgument, while an attribute
  // that cannot be set is attributeUnsupported even though the value has the right type.
  EXPECT_EQ(ax.setAttributeValue(body, "AXValue", AXValue(3.0)).error(), AXError::illegalArgument);
  EXPECT_EQ(ax.setAttributeValue(desktop.element("status"), "AXTitle", AXValue(std::string("x"))).error(),
            AXError::attributeUnsupported);

  AXElement note = desktop.element("note");
  ASSERT_TRUE(ax.setAttributeValue(note, "AXPosition", AXValue(Point{0, 0})));
  // Moving note carries along what it holds. The body keeps its offset of 10 across and 40 down,
  // so with note at (0, 0) it lies at (10, 40).
  EXPECT_EQ(std::get<Point>(*ax.copyAttributeValue(body, "AXPosition")), (Point{10, 40}));
}

TEST_F(SimulatedDesktopTest, LaunchingOpensAnInstalledApplicationInFront) {
  auto& workspace = platform().workspace();
  // An identifier written in capitals still finds the application.
  auto path = workspace.applicationPathForBundleIdentifier("COM.APPLE.CALCULATOR");
  ASSERT_EQ(path, "/System/Applications/Calculator.app");
  auto launched = workspace.openApplication(*path);
  ASSERT_TRUE(launched);
  EXPECT_EQ(launched->localizedName, "Calculator");
  EXPECT_EQ(workspace.frontmostApplication()->pid, launched->pid);
  auto again = workspace.openApplication(*path);
  // Opening an application that already runs brings back the same process instead of starting a
  // second one.
  EXPECT_EQ(again->pid, launched->pid);
  EXPECT_FALSE(workspace.openApplication("/Applications/Nothing.app"));
}

TEST_F(SimulatedDesktopTest, TheKeyMonitorSeesKeysOfTheSessionOnly) {
  std::vector<std::pair<uint16_t, uint64_t>> seen;
  // The observer writes to the local vector by reference, so it has to be removed before the test
  // ends.
  auto token = platform().keyMonitor().addKeyDownObserver(
      [&](const KeyDown& key) { seen.emplace_back(key.keyCode, key.modifierFlags); });
  const uint64_t chord = ModifierFlag::control | ModifierFlag::option | ModifierFlag::shift;
  desktop.userPressesKey(KeyCode::escape, chord);
  // A key addressed to one process does not pass through the session, so the monitor must not see
  // it. Of the three keys in this test only the first is recorded: the last comes after the
  // observer was removed.
  platform().input().postKey({KeyCode::tab, true, 0, {}}, 502);
  platform().keyMonitor().removeKeyDownObserver(token);
  desktop.userPressesKey(KeyCode::escape, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(KeyCode::escape, chord));
}

TEST_F(SimulatedDesktopTest, IdleTimeCountsFromTheLastUserEvent) {
  desktop.userPressesKey(KeyCode::a, 0);
  fixture.clock->advance(std::chrono::milliseconds(300));
  EXPECT_NEAR(platform().input().secondsSinceLastEvent(UserEventType::keyDown), 0.3, 1e-9);
  // Idle time is kept per kind of event. The key press leaves scrolling untouched, and a kind that
  // has not happened reports a long time rather than zero.
  EXPECT_GT(platform().input().secondsSinceLastEvent(UserEventType::scrollWheel), 60);
}

TEST_F(SimulatedDesktopTest, NotificationsReachObserversOfTheirName) {
  std::vector<std::string> received;
  auto& center = platform().notifications();
  auto token = center.addObserver("dev.nurlo.confirmation", [&](const std::string& name, const std::string& object) {
    received.push_back(name + ":" + object);
  });
  center.post("dev.nurlo.confirmation", "abc");
  center.post("dev.nurlo.other", "x");
  center.removeObserver(token);
  // Posted after the observer was removed. Of the three posts only the first has both the right
  // name and someone listening.
  center.post("dev.nurlo.confirmation", "late");
  EXPECT_EQ(received, std::vector<std::string>{"dev.nurlo.confirmation:abc"});
}

TEST_F(SimulatedDesktopTest, ScriptsAreRecordedAndAnsweredFromTheScene) {
  auto& scripts = platform().scripts();
  EXPECT_EQ(scripts.runAppleScript("tell application \"Safari\" to get URL of front document", 10),
            (ScriptOutcome{"https://example.com\n", 0}));
  // This script gets empty output with status 0, which counts as success. It is recorded like the
  // answered one, which makes two.
  EXPECT_EQ(scripts.runAppleScript("display notification \"hi\"", 10), (ScriptOutcome{"", 0}));
  EXPECT_EQ(desktop.recordedScripts().size(), 2u);
}

// A desktop serving a long run of traffic keeps only its latest scripts.
TEST_F(SimulatedDesktopTest, TheScriptHistoryIsBounded) {
  auto& scripts = platform().scripts();
  for (int i = 0; i < 1000; ++i) scripts.runAppleScript("display notification \"" + std::to_string(i) + "\"", 10);
  auto kept = desktop.recordedScripts();
  ASSERT_EQ(kept.size(), SimulatedDesktop::kKeptScripts);
  // The scripts are numbered from 0, so with n kept the oldest is number 1000 - n. Were 200 kept,
  // they would run from 800 to 999.
  EXPECT_EQ(kept.front(), "display notification \"" + std::to_string(1000 - kept.size()) + "\"");
  EXPECT_EQ(kept.back(), "display notification \"999\"");

  // Each script is a third of the byte limit, rounded down, plus one digit. Three of them together
  // exceed the limit by one to three bytes, so the byte limit takes effect long before the limit
  // on their number.
  const std::string large(SimulatedDesktop::kKeptScriptBytes / 3, 'x');
  for (int i = 0; i < 10; ++i) scripts.runAppleScript(large + std::to_string(i), 10);
  kept = desktop.recordedScripts();
  size_t bytes = 0;
  // The newest script is left out of the sum: the limit is checked on those before it, while the
  // newest must be kept in any case. Writing i + 1 < size also avoids wrapping round when the list
  // is empty.
  for (size_t i = 0; i + 1 < kept.size(); ++i) bytes += kept[i].size();
  EXPECT_LE(bytes, SimulatedDesktop::kKeptScriptBytes);
  EXPECT_EQ(kept.back(), large + "9");
}

TEST_F(SimulatedDesktopTest, CapturesDrawWindowsAndHonourExclusions) {
  auto& capture = platform().screenCapture();
  auto content = capture.shareableContent(true);
  ASSERT_TRUE(content);
  ASSERT_EQ(content->displays.size(), 2u);
  ASSERT_FALSE(content->windows.empty());
  EXPECT_EQ(content->windows.front().owningPid, 502);  // front to back

  auto pixel = [](const Image& image, int x, int y) {
    // Rows follow each other without padding, four bytes to a pixel. At a width of 1280, pixel
    // (1200, 50) starts at byte (50 * 1280 + 1200) * 4 = 260800. Nothing checks the range, so
    // callers must stay inside the image.
    const uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  auto display = capture.captureImage({CaptureFilter::DisplayExcluding{content->displays[0].displayId, {}}}, {});
  ASSERT_TRUE(display);
  EXPECT_EQ(display->width, 1280);
  auto withoutNotes =
      capture.captureImage({CaptureFilter::DisplayExcluding{content->displays[0].displayId, {502}}}, {});
  // Inside the Notes window the two images differ; far from any window they match.
  EXPECT_NE(pixel(*display, 700, 500), pixel(*withoutNotes, 700, 500));
  EXPECT_EQ(pixel(*display, 1200, 50), pixel(*withoutNotes, 1200, 50));

  // The requested size decides the image's size, whatever the window measures.
  auto window = capture.captureImage({CaptureFilter::Window{content->windows.front().windowId}}, {1000, 800, false});
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, 1000);
  EXPECT_EQ(window->height, 800);

  // Withdrawing the permission acts on the interface already in hand: capturing and listing the
  // content both fail from here on.
  desktop.setScreenRecordingAllowed(false);
  EXPECT_FALSE(capture.desktopImage({}));
  EXPECT_FALSE(capture.shareableContent(true));
}

TEST(SceneLoading, AMalformedSceneIsReported) {
  // The frame has one number where four are needed. Such a scene must come back as an error, as
  // must a file that does not exist.
  auto desktop = SimulatedDesktop::fromSceneText("{\"applications\": [{\"windows\": [{\"frame\": [1]}]}]}");
  EXPECT_FALSE(desktop);
  EXPECT_FALSE(SimulatedDesktop::fromSceneFile("/nonexistent/scene.json"));
  EXPECT_TRUE(SimulatedDesktop::makeDefault());
}

TEST(SceneLoading, NumbersOutsideTheirRangeAreRefusedByName) {
  struct Case {
    const char* scene;
    const char* reason;
  };
  // An application without a pid takes the number after the one before it: following 600 it
  // becomes 601, so the explicit 601 is the duplicate. Values such as 1e300 must be refused while
  // still floating point, because converting a double that does not fit an integer type is
  // undefined in C++.
  const Case cases[] = {
      {R"({"applications": [{"pid": 2147483647}]})", "pid must be a whole number from 1 to 4194304"},
      {R"({"applications": [{"pid": 0}]})", "pid must be a whole number from 1 to 4194304"},
      {R"({"applications": [{"pid": -4}]})", "pid must be a whole number from 1 to 4194304"},
      {R"({"applications": [{"pid": 1e300}]})", "pid must be a whole number from 1 to 4194304"},
      {R"({"applications": [{"pid": 40.5}]})", "pid must be a whole number from 1 to 4194304"},
      {R"({"applications": [{"pid": 40}, {"pid": 40}]})", "pid 40 is given to two applications"},
      {R"({"applications": [{"pid": 600}, {}, {"pid": 601}]})", "pid 601 is given to two applications"},
      {R"({"displays": [{"id": -1, "frame": [0, 0, 100, 100]}]})", "display id must be a whole number from 1 to 4294967295"},
      {R"({"displays": [{"id": 1e20, "frame": [0, 0, 100, 100]}]})", "display id must be a whole number from 1 to 4294967295"},
      {R"({"displays": [{"frame": [0, 0, -100, 100]}]})", "a frame is [x, y, width, height]"},
      {R"({"displays": [{"frame": [0, 0, 1e300, 100]}]})", "a frame is [x, y, width, height]"},
      {R"({"applications": [{"windows": [{"frame": [0, 0, 100, -1]}]}]})", "a frame is [x, y, width, height]"},
      {R"({"applications": [{"elements": [{"frame": [-1e30, 0, 1, 1]}]}]})", "a frame is [x, y, width, height]"},
      {R"({"scripts": [{"contains": "x", "status": 1e20}]})", "status must be a whole number from -2147483648 to 2147483647"},
      {R"({"userInput": [{"at": 1, "key": 70000}]})", "key must be a whole number from 0 to 65535"},
      {R"({"applications": [{"missionControl": {"spaces": 2000000000}}]})", "spaces must be a whole number from 1 to 1000"},
      {R"({"applications": [{"missionControl": {"limit": -3}}]})", "limit must be a whole number from 1 to 1000"},
  };
  for (const Case& c : cases) {
    auto desktop = SimulatedDesktop::fromSceneText(c.scene);
    ASSERT_FALSE(desktop) << c.scene;
    // The reason only has to occur somewhere in the error, which leaves the message free to say
    // more.
    EXPECT_NE(desktop.error().find(c.reason), std::string::npos) << c.scene << ": " << desktop.error();
  }
  // The largest pid a system gives, and the applications after it, still load.
  auto highest = SimulatedDesktop::fromSceneText(R"({"applications": [{"pid": 4194304}, {"name": "Next"}]})");
  ASSERT_TRUE(highest) << highest.error();
}

// Building elements, and copying and writing their values, recurse once per
// level: a scene nested past the bound is refused before it is parsed, one
// at the bound still loads.
TEST(SceneLoading, ASceneNestedPastTheBoundIsRefusedUnread) {
  // Four levels down to the application's elements, two for each element.
  const auto elements = [](size_t levels) {
    std::string scene = R"({"applications": [{"elements": [)";
    for (size_t i = 0; i < levels; ++i) scene += R"({"children": [)";
    for (size_t i = 0; i < levels; ++i) scene += "]}";
    return scene + "]}]}";
  };
  // Six levels enclose the value here: the scene, the applications, one application, its elements,
  // one element and its attributes. With 250 brackets inside them the scene nests exactly 256
  // deep.
  const auto attribute = [](size_t levels) {
    return R"({"applications": [{"elements": [{"attributes": {"AXValue": )" + std::string(levels, '[') +
           std::string(levels, ']') + "}}]}]}";
  };
  // With a bound of 256 this is (256 - 4) / 2 = 126 elements, which fill all 256 levels. One more
  // element makes 258.
  const size_t atTheBound = (SceneLoader::kDeepestNesting - 4) / 2;
  ASSERT_TRUE(SimulatedDesktop::fromSceneText(elements(atTheBound)));
  ASSERT_TRUE(SimulatedDesktop::fromSceneText(attribute(SceneLoader::kDeepestNesting - 6)));
  // The last scene is nothing but opening brackets and is not valid JSON. That it gets the nesting
  // error too shows that the depth is checked before the parser runs.
  for (const std::string& scene : {elements(atTheBound + 1), elements(13'333), attribute(100'000),
                                   std::string(200'000, '[')}) {
    auto refused = SimulatedDesktop::fromSceneText(scene);
    ASSERT_FALSE(refused) << scene.size();
    EXPECT_EQ(refused.error(), "the scene nests more than 256 levels deep");
  }
}

// A scene of one kind of application repeated to 200 kB loads in time in
// proportion to it. The bound leaves room for the sanitizers' cost of each
// of 66,000 applications (about 5 s here); a look among all of them for each
// one takes two minutes.
TEST(SceneLoading, ManyApplicationsLoadInTimeInProportionToThem) {
  const auto applications = [](const auto& one) {
    std::string scene = R"({"applications": [)";
    // Repeats the entry until the text reaches 200 kB, so shorter entries give more applications.
    // Each leaves a comma behind it, and the final empty application makes the list valid again.
    for (int i = 0; scene.size() < 200'000; ++i) scene += one(i) + ",";
    return scene + "{}]}";
  };
  // In the two scenes with a focus no element has the key "k": the elements are called k0, k1 and
  // so on. Each of these lookups finds nothing, and the scene must still load.
  const std::vector<std::string> scenes = {
      applications([](int) { return std::string("{}"); }),
      applications([](int i) { return R"({"pid": )" + std::to_string(1000 + i) + "}"; }),
      applications([](int i) { return R"({"path": "/Applications/A)" + std::to_string(i) + R"(.app"})"; }),
      applications([](int) { return std::string(R"({"focus": "k"})"); }),
      applications([](int i) { return R"({"focus": "k", "elements": [{"key": "k)" + std::to_string(i) + R"("}]})"; }),
      applications([](int) { return std::string(R"({"windows": [{}]})"); }),
  };
  for (const std::string& scene : scenes) {
    std::expected<std::shared_ptr<SimulatedDesktop>, std::string> desktop;
    // Measured as the thread's processor time, so that other work on a busy machine does not
    // count. The result is kept outside the lambda, which leaves destroying the desktop out of the
    // measurement.
    const auto took = testing::threadCpuTime([&] { desktop = SimulatedDesktop::fromSceneText(scene); });
    EXPECT_TRUE(desktop) << scene.substr(0, 60);
    EXPECT_LT(took, std::chrono::seconds(20)) << scene.substr(0, 60);
  }
}

}  // namespace
}  // namespace nurlo
