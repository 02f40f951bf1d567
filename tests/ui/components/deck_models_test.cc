/*
 * Checks the small models behind the deck: the title row, panel header, tab ids, status lines and
 * the pill that marks the selected tab. Most are plain values compared with expected words or
 * flags. The pill alone has motion: it is given times by the caller and asked for its frame at a
 * time, so no real clock is needed.
 */
#include <gtest/gtest.h>

#include "ui/components/deck_panel_model.h"
#include "ui/components/deck_status_line.h"
#include "ui/components/deck_tab.h"
#include "ui/components/deck_tab_bar_model.h"
#include "ui/components/deck_title_row_model.h"

namespace nurlo::ui {
namespace {

// The count picks between three wordings, with 1 alone in the singular. Chat shows only when both
// flags are true.
TEST(DeckTitleRowModel, ClientChipAndChat) {
  const std::pair<int, std::string> counts[] = {{0, "No clients"}, {1, "1 client"}, {2, "2 clients"}, {12, "12 clients"}};
  for (const auto& [count, text] : counts) EXPECT_EQ(DeckTitleRowModel(count, false, false).chipText, text);
  EXPECT_TRUE(DeckTitleRowModel(0, true, true).showsChat);
  EXPECT_FALSE(DeckTitleRowModel(0, true, false).showsChat);
  EXPECT_FALSE(DeckTitleRowModel(0, false, true).showsChat);
}

TEST(DeckPanelModel, HeaderButtonNeedsTitleAndAction) {
  EXPECT_TRUE(DeckPanelModel::showsHeaderButton("Add", true));
  EXPECT_FALSE(DeckPanelModel::showsHeaderButton("", true));
  EXPECT_FALSE(DeckPanelModel::showsHeaderButton("Add", false));
}

// Matching is exact, in case and spaces. The tab titled "Clients" has the id "connections", so
// neither spelling of its title finds it.
TEST(DeckTab, RawValuesAreTheExactIds) {
  const std::pair<std::string_view, std::optional<DeckTab>> cases[] = {
      {"live", DeckTab::live},   {"connections", DeckTab::connections}, {"flows", DeckTab::flows},
      {"Live", std::nullopt},    {"Clients", std::nullopt},             {"clients", std::nullopt},
      {"", std::nullopt},        {"live ", std::nullopt},
  };
  for (const auto& [raw, tab] : cases) EXPECT_EQ(deckTabFrom(raw), tab) << raw;
  EXPECT_EQ(title(*deckTabFrom("connections")), "Clients");
  std::vector<std::string_view> ids;
  for (auto tab : allDeckTabs()) ids.push_back(id(tab));
  EXPECT_EQ(ids, (std::vector<std::string_view>{"live", "activity", "flows", "access", "tools", "connections"}));
}

// Equal contents still get different ids, so a repeated message counts as a new line.
TEST(DeckStatusLine, EveryLineIsANewLine) {
  const DeckStatusLine a("Server running", AgentStatusTone::good, "checkmark.circle");
  const DeckStatusLine b("Server running", AgentStatusTone::good, "checkmark.circle");
  EXPECT_NE(a.id, b.id);
}

TEST(DeckTabBarModel, PillGlidesAlongTheSpringAndLooksFollowSelection) {
  EXPECT_EQ(tabButtonLook(true).opacity, 1.0);
  EXPECT_TRUE(tabButtonLook(true).primaryText);
  EXPECT_EQ(tabButtonLook(false).opacity, 0.78);
  EXPECT_FALSE(tabButtonLook(false).showsPill);

  PillMotion pill;
  pill.jump({0, 80});
  pill.glide({200, 100}, 10);
  const Spring spring;
  EXPECT_EQ(pill.frame(10), (PillFrame{0, 80}));
  // A tenth of a second into the glide, x has covered that share of 200 and the width the same
  // share of the 20 between 80 and 100.
  const PillFrame mid = pill.frame(10.1);
  EXPECT_NEAR(mid.x, 200 * spring.value(0.1), 1e-9);
  EXPECT_NEAR(mid.width, 80 + 20 * spring.value(0.1), 1e-9);
  EXPECT_TRUE(pill.moving(10.1));
  EXPECT_EQ(pill.frame(11), (PillFrame{200, 100}));
  // A new glide starts from where the pill is, not from the old target.
  pill.glide({0, 80}, 11.0);
  // This interrupts the glide from 200 back to 0 after 0.05 s. Starting from the old target would
  // make x jump to 0.
  pill.glide({400, 80}, 11.05);
  EXPECT_NEAR(pill.frame(11.05).x, 200 * (1 - spring.value(0.05)), 1e-9);
}

}  // namespace
}  // namespace nurlo::ui
