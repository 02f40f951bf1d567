/*
 * Fixes the exact one-line text that describes an element, and the set of roles counted as
 * interactive. Rows are built by hand, so no desktop is involved. The line tests compare whole
 * strings: a change in spacing, order or quoting fails them.
 */
#include "accessibility/ax_element_info.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

// The id is fixed at 17, which is why each expected line starts with "17: ".
AXElementInfo row(std::string role, std::string title, std::optional<std::string> value,
                  std::vector<std::string> actions = {}, std::string identifier = "") {
  AXElementInfo info;
  info.id = 17;
  info.role = std::move(role);
  info.title = std::move(title);
  info.value = std::move(value);
  info.actions = std::move(actions);
  info.identifier = std::move(identifier);
  return info;
}

// Toggle values 0, 1 and 2 read as false, true and mixed; a 5 falls back to a plain value, and a
// slider's 0 stays a number. A checkbox whose value equals its title shows the title alone. A text
// field's value is cut after 60 characters, but the checkbox's 100 are printed whole. An empty
// value prints nothing, like a missing one.
TEST(DescribeElement, WritesTheOneLineForm) {
  const std::string sixty(60, 'x');
  const std::string hundred(100, 'y');
  struct Case {
    AXElementInfo info;
    std::string line;
  } cases[] = {
      {row("AXCheckBox", "Remember me", "1", {"AXPress"}), "17: AXCheckBox \"Remember me\" checked=true actions=[AXPress]"},
      {row("AXCheckBox", "1", "1"), "17: AXCheckBox \"1\""},
      {row("AXCheckBox", "Opt", "0"), "17: AXCheckBox \"Opt\" checked=false"},
      {row("AXSwitch", "", "2"), "17: AXSwitch checked=mixed"},
      {row("AXCheckBox", "Opt", "5"), "17: AXCheckBox \"Opt\" value=\"5\""},
      {row("AXCheckBox", "Opt", hundred), "17: AXCheckBox \"Opt\" value=\"" + hundred + "\""},
      {row("AXSlider", "Volume", "0"), "17: AXSlider \"Volume\" value=\"0\""},
      {row("AXTextField", "", hundred), "17: AXTextField value=\"" + std::string(60, 'y') + "\u2026\""},
      {row("AXTextField", "", sixty), "17: AXTextField value=\"" + sixty + "\""},
      {row("AXTextField", "Name", ""), "17: AXTextField \"Name\""},
      {row("AXGroup", "", std::nullopt), "17: AXGroup"},
      {row("AXStaticText", "", "Hello"), "17: AXStaticText value=\"Hello\""},
      {row("AXButton", "OK", std::nullopt, {"AXPress", "AXShowMenu"}, "ok-button"),
       "17: AXButton \"OK\" identifier=ok-button actions=[AXPress,AXShowMenu]"},
      {row("AXSecureTextField", "Password", std::nullopt, {"AXConfirm"}),
       "17: AXSecureTextField \"Password\" actions=[AXConfirm] [secure]"},
  };
  for (const auto& c : cases) EXPECT_EQ(describeElement(c.info), c.line);
}

TEST(DescribeElement, CutsLongValuesAtUserPerceivedCharacters) {
  // "é" spelt as e and a combining accent is one character, two code points.
  std::string accented;
  // 61 characters make 122 code points and 183 bytes, so a cut counted in either unit would fall
  // in the wrong place.
  for (int i = 0; i < 61; ++i) accented += "e\u0301";
  std::string expected;
  for (int i = 0; i < 60; ++i) expected += "e\u0301";
  EXPECT_EQ(row("AXTextField", "", accented).stateDescription(), " value=\"" + expected + "\u2026\"");
  // Sixty emoji take 240 bytes but are exactly at the limit, so no ellipsis is added.
  std::string exactly;
  for (int i = 0; i < 60; ++i) exactly += "\U0001F600";
  EXPECT_EQ(row("AXTextField", "", exactly).stateDescription(), " value=\"" + exactly + "\"");
}

// Role names are matched by case: "axbutton" is not in the set.
TEST(InteractiveRoles, HoldsExactlyTheThirteenRoles) {
  EXPECT_EQ(interactiveRoles().size(), 13u);
  EXPECT_TRUE(interactiveRoles().contains("AXMenuButton"));
  EXPECT_FALSE(interactiveRoles().contains("axbutton"));
  EXPECT_FALSE(interactiveRoles().contains("AXStaticText"));
}

}  // namespace
}  // namespace nurlo
