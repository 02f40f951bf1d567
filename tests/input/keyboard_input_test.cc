/*
 * Checks which key events shortcuts and typed text turn into, in what order, and how long they
 * take. Each test calls pressShortcut or typeText on a simulated desktop, then reads back what was
 * posted through keys. Posted events pile up on the desktop, so a test that makes several calls
 * clears them in between. Pauses and holds run on the fixture's virtual clock.
 */
#include "input/keyboard_input.h"

#include <gtest/gtest.h>

#include "platform/desktop_fixture.h"

namespace nurlo::testing {
namespace {

using namespace KeyboardInput;

// Holds just the parts of a key event that are compared; the target process and the time are left
// out.
struct Key {
  uint16_t code;
  bool down;
  uint64_t flags;
  std::u16string text;
  bool operator==(const Key&) const = default;
};

std::vector<Key> keys(SimulatedDesktop& desktop) {
  std::vector<Key> out;
  // Events of other kinds are skipped, and the order of posting is kept.
  for (const auto& posted : desktop.postedEvents())
    if (const auto* key = std::get_if<KeyEvent>(&posted.event)) out.push_back({key->keyCode, key->down, key->flags, key->text});
  return out;
}

TEST(KeyboardInput, ShortcutsPressInOrderAndReleaseInReverseWithAllFlags) {
  DesktopFixture fixture;
  // An empty result means success; otherwise it holds the error text.
  EXPECT_FALSE(pressShortcut(*fixture.desktop, {"Cmd", "C"}, std::nullopt, 0, {}));
  EXPECT_EQ(keys(*fixture.desktop),
            (std::vector<Key>{{55, true, 0x100000, {}}, {8, true, 0x100000, {}}, {8, false, 0x100000, {}},
                              {55, false, 0x100000, {}}}));

  fixture.desktop->clearPostedEvents();
  EXPECT_FALSE(pressShortcut(*fixture.desktop, {"cmd", "shift", "4"}, 501, 0, {}));
  auto pressed = keys(*fixture.desktop);
  ASSERT_EQ(pressed.size(), 6u);
  // The flags are the same on all six events: the first key down already carries the shift bit,
  // before shift itself is pressed, and the last key up still does.
  for (const auto& key : pressed) EXPECT_EQ(key.flags, 0x120000u);
  EXPECT_EQ(pressed[3].code, 21);
  EXPECT_EQ(pressed[4].code, 56);
  EXPECT_EQ(pressed[5].code, 55);

  for (const char* name : {"return", "ENTER"}) {
    fixture.desktop->clearPostedEvents();
    EXPECT_FALSE(pressShortcut(*fixture.desktop, {name}, 501, 0, {}));
    EXPECT_EQ(keys(*fixture.desktop), (std::vector<Key>{{36, true, 0, {}}, {36, false, 0, {}}}));
  }
}

TEST(KeyboardInput, UnknownOrNoKeysPostNothing) {
  DesktopFixture fixture;
  const std::string supported =
      ". Supported: letters, digits, cmd/shift/option/ctrl, tab, return, space, delete, escape, arrows.";
  // All names are checked before anything is posted. Otherwise "Cmd" would already be held down
  // when "f5" turns out to be unknown. Names are matched without case but not trimmed, so " cmd"
  // fails.
  EXPECT_EQ(pressShortcut(*fixture.desktop, {}, std::nullopt, 0, {}), "Unknown key in []" + supported);
  EXPECT_EQ(pressShortcut(*fixture.desktop, {"Cmd", "f5"}, std::nullopt, 0, {}),
            "Unknown key in [\"Cmd\", \"f5\"]" + supported);
  EXPECT_EQ(pressShortcut(*fixture.desktop, {" cmd"}, std::nullopt, 0, {}), "Unknown key in [\" cmd\"]" + supported);
  EXPECT_TRUE(fixture.desktop->postedEvents().empty());
}

TEST(KeyboardInput, HoldIsCappedAtTenSeconds) {
  DesktopFixture fixture;
  struct Case {
    double hold;
    double held;
  };
  // Longer holds are cut to 10 s, and a negative one counts as no hold.
  for (Case c : {Case{30, 10}, Case{2.5, 2.5}, Case{0, 0}, Case{-1, 0}}) {
    const auto start = fixture.clock->now();
    pressShortcut(*fixture.desktop, {"space"}, std::nullopt, c.hold, {});
    EXPECT_NEAR(fixture.clock->secondsSince(start), c.held, 1e-9) << c.hold;
  }
}

TEST(KeyboardInput, TypesOneEventPairPerScalar) {
  DesktopFixture fixture;
  // é as one scalar, e with a combining acute accent, and an emoji outside the BMP.
  const size_t typed = typeText(*fixture.desktop, "\u00e9e\u0301\U0001F600", 501, 0, {});
  // The result counts UTF-8 bytes, not characters or events: 2 + 1 + 2 + 4 = 9 here, although only
  // four scalars are typed.
  EXPECT_EQ(typed, std::string("\u00e9e\u0301\U0001F600").size());
  auto pressed = keys(*fixture.desktop);
  ASSERT_EQ(pressed.size(), 8u);
  // The combining accent gets its own pair of events. The emoji needs two UTF-16 units, which must
  // stay together in one event, as half a surrogate pair is not a character.
  const std::u16string units[] = {u"\u00e9", u"e", u"\u0301", u"\U0001F600"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pressed[2 * i], (Key{0, true, 0, units[i]}));
    EXPECT_EQ(pressed[2 * i + 1], (Key{0, false, 0, units[i]}));
  }
  EXPECT_EQ(units[3].size(), 2u);

  fixture.desktop->clearPostedEvents();
  EXPECT_EQ(typeText(*fixture.desktop, "", std::nullopt, 0.0012, {}), 0u);
  EXPECT_TRUE(fixture.desktop->postedEvents().empty());
}

TEST(KeyboardInput, PausesAfterEveryCharacterAndStopsWhenAsked) {
  DesktopFixture fixture;
  const auto start = fixture.clock->now();
  typeText(*fixture.desktop, "abc", 501, 0.0012, {});
  // Three pauses for three characters, so there is one after the last as well.
  EXPECT_NEAR(fixture.clock->secondsSince(start), 3 * 0.0012, 1e-9);
  auto posted = fixture.desktop->postedEvents();
  ASSERT_EQ(posted.size(), 6u);
  // Index 0 is the key down of "a" and index 2 that of "b"; the pause lies between the pairs.
  EXPECT_NEAR(posted[2].seconds - posted[0].seconds, 0.0012, 1e-9);

  std::stop_source source;
  source.request_stop();
  fixture.desktop->clearPostedEvents();
  EXPECT_EQ(typeText(*fixture.desktop, "abc", 501, 0.0012, source.get_token()), 0u);
  // A stopped shortcut gives no error text either, so an empty result alone does not prove that
  // keys were pressed.
  EXPECT_FALSE(pressShortcut(*fixture.desktop, {"cmd", "v"}, 501, 0, source.get_token()));
  EXPECT_TRUE(fixture.desktop->postedEvents().empty());
}

// Typing reaches the focused field of the process it is posted to.
TEST(KeyboardInput, TypedTextLandsInTheFocusedField) {
  DesktopFixture fixture;
  typeText(*fixture.desktop, " and eggs", 502, 0, {});
  auto value = fixture.desktop->copyAttributeValue(fixture.desktop->element("body"), "AXValue");
  ASSERT_TRUE(value);
  // The text is added to what the field already held rather than replacing it.
  EXPECT_EQ(std::get<std::string>(*value), "milk and eggs");
}

}  // namespace
}  // namespace nurlo::testing
