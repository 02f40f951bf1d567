// Element search: role, identifier and folded title matching, and the
// ranking of loose matches.
#include "accessibility/element_search.h"

#include <gtest/gtest.h>

#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace nurlo {
namespace {

// The order of the children is part of the tests, since results without a ranking come in walk
// order. Ten of them have interactive roles and the static text does not, which is where the
// counts of 10 below come from; adding a child changes them.
const char* kScene = R"json({
  "applications": [{"pid": 730, "name": "Finder of Things", "frontmost": true,
    "windows": [{"key": "w", "title": "Things", "frame": [0, 0, 900, 700], "children": [
      {"role": "AXButton", "title": "Open Recent", "frame": [0, 0, 50, 20]},
      {"role": "AXButton", "title": "Close", "frame": [0, 30, 50, 20]},
      {"role": "AXButton", "title": "Open", "frame": [0, 60, 50, 20]},
      {"role": "AXButton", "title": "Open File…", "frame": [0, 90, 50, 20]},
      {"role": "AXButton", "title": "Open Recent File", "frame": [0, 120, 50, 20]},
      {"role": "AXButton", "title": "Save", "identifier": "save", "frame": [100, 0, 50, 20]},
      {"role": "AXButton", "title": "SAVE", "frame": [100, 30, 50, 20]},
      {"role": "AXMenuItem", "title": "Save As…", "frame": [100, 60, 50, 20]},
      {"role": "AXCheckBox", "title": "Autosave", "frame": [100, 90, 50, 20]},
      {"role": "AXLink", "title": "Résumé", "frame": [100, 120, 50, 20]},
      {"role": "AXStaticText", "value": "Save me not", "frame": [100, 150, 50, 20]}
    ]}]}]})json";

// The scope is declared last, so it is built once the desktop exists and destroyed before the
// desktop member.
struct SearchDesktop : ::testing::Test {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::fromSceneText(kScene, clock).value();
  ScopedPlatform scope{desktop};

  // Reduces the rows to their titles, keeping their order. The default limit of 20 exceeds the
  // eleven children of the scene, so it cuts nothing.
  std::vector<std::string> find(ElementQuery query, std::size_t limit = 20) {
    std::vector<std::string> out;
    for (const auto& row : collectMatches(desktop->element("w"), query, false, limit, 1.2)) out.push_back(row.title);
    return out;
  }
};

using Titles = std::vector<std::string>;

TEST_F(SearchDesktop, MatchesTitlesByModeIgnoringCaseAndAccents) {
  // The static text "Save me not" also contains the word but is missing, because a query without a
  // role looks only at interactive roles.
  EXPECT_EQ(find({.title = "save", .titleMatch = TitleMatch::contains}), (Titles{"Save", "SAVE", "Save As…", "Autosave"}));
  EXPECT_EQ(find({.title = "save", .titleMatch = TitleMatch::exact}), (Titles{"Save", "SAVE"}));
  EXPECT_EQ(find({.title = "resume", .titleMatch = TitleMatch::exact}), (Titles{"Résumé"}));
  // The limit keeps the first matches in walk order.
  EXPECT_EQ(find({.title = "save", .titleMatch = TitleMatch::contains}, 2), (Titles{"Save", "SAVE"}));
}

TEST_F(SearchDesktop, RoleIgnoresCaseAndIdentifierDoesNot) {
  EXPECT_EQ(find({.role = "AXbutton", .title = "save"}), (Titles{"Save", "SAVE"}));
  // Naming a role reaches elements that are not interactive. This one has no title, so its value
  // serves as the row's.
  EXPECT_EQ(find({.role = "AXStaticText"}), (Titles{"Save me not"}));
  EXPECT_EQ(find({.role = ""}).size(), 10u) << "an empty role searches the interactive roles";
  EXPECT_EQ(find({.identifier = "save"}), (Titles{"Save"}));
  EXPECT_TRUE(find({.identifier = "Save"}).empty());
}

TEST_F(SearchDesktop, FuzzyRanksByWordsFoundThenByShorterLabel) {
  // "Open Recent File" has all three words, the next two labels have two each, and "Open" has one.
  // "Open File…" precedes "Open Recent" although it is walked later: it has 10 characters against
  // 11. Counted in UTF-8 bytes it would be 12 and the order would flip.
  EXPECT_EQ(find({.title = "open recent file", .titleMatch = TitleMatch::fuzzy}),
            (Titles{"Open Recent File", "Open File…", "Open Recent", "Open"}));
  // Equal scores and equal lengths keep the walk order.
  EXPECT_EQ(find({.title = "save  as", .titleMatch = TitleMatch::fuzzy}),
            (Titles{"Save As…", "Save", "SAVE", "Autosave"}));
  // A title of blanks holds no words and finds nothing, unlike the absent title below, which finds
  // everything interactive.
  EXPECT_TRUE(find({.title = "   ", .titleMatch = TitleMatch::fuzzy}).empty());
  // Without a title: walk order, and not cut to the caller's limit.
  EXPECT_EQ(find({.titleMatch = TitleMatch::fuzzy}, 3).size(), 10u);
}

TEST_F(SearchDesktop, FindElementRegistersAndDescribes) {
  std::string text = findElement(std::nullopt, {.title = "resume", .titleMatch = TitleMatch::fuzzy}).text;
  ASSERT_TRUE(text.starts_with("Ranked candidates (best match first):\n")) << text;
  // The expected piece starts at the colon, so the check does not depend on what precedes it in
  // the row.
  EXPECT_NE(text.find(": AXLink \"Résumé\" actions=[AXPress]"), std::string::npos) << text;
  // Finding nothing is an ordinary answer, not a failed one.
  EXPECT_EQ(findElement(std::nullopt, {.title = "nothing like it"}), "No matching elements found.");
  const std::string noWindow =
      "No window to search -- pass windowId (from inspect_application), or ensure an app is frontmost.";
  // A window id that leads to no window fails; the search does not fall back to the front window,
  // which exists here.
  EXPECT_EQ(findElement(int64_t{1} << 40, {}), ToolText::failed(noWindow));
}

}  // namespace
}  // namespace nurlo
