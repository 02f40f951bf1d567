#include "ui/screens/deck_window_model.h"

#include <gtest/gtest.h>

namespace nurlo::ui {
namespace {

using kit::AgentStatus;
using kit::SystemPermission;
using State = SystemPermission::State;

SystemPermission permission(std::string id, std::string name, bool required, State state) {
  SystemPermission row;
  row.id = std::move(id);
  row.name = std::move(name);
  row.isRequired = required;
  row.state = state;
  return row;
}

kit::ConfirmationRequest request(std::string title) {
  kit::ConfirmationRequest r;
  r.id = kit::Uuid::stable(title);
  r.title = std::move(title);
  return r;
}

TEST(DeckWindowModel, GuardLine) {
  const auto ax = permission("ax", "Accessibility", true, State::denied);
  const auto screen = permission("screen", "Screen Recording", true, State::notRequested);
  const auto speech = permission("speech", "Speech Recognition", false, State::denied);
  const auto axGranted = permission("ax", "Accessibility", true, State::granted);
  struct Case {
    AgentStatus status;
    std::vector<SystemPermission> permissions;
    GuardLine expected;
  };
  const Case cases[] = {
      {AgentStatus::emergencyStopped, {ax}, {"Emergency stop is on", AgentStatusTone::warn}},
      {AgentStatus::acting, {ax, screen}, {"Grant Accessibility", AgentStatusTone::warn}},
      {AgentStatus::ready, {axGranted, screen}, {"Grant Screen Recording", AgentStatusTone::warn}},
      {AgentStatus::acting, {axGranted, speech}, {"Acting", AgentStatusTone::live}},
      {AgentStatus::confirmationRequired, {}, {"All systems protected", AgentStatusTone::good}},
      {AgentStatus::paused, {speech}, {"All systems protected", AgentStatusTone::good}},
      {AgentStatus::failed, {axGranted}, {"All systems protected", AgentStatusTone::good}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeckWindowModel::guard(c.status, c.permissions), c.expected) << c.expected.text;
  }
}

TEST(DeckWindowModel, FollowsTheShellsItem) {
  DeckWindowModel model({}, false);
  model.appear(SidebarItem::settings);
  EXPECT_EQ(model.tab(), DeckTab::connections);
  // account opens More and keeps the tab.
  model.open(SidebarItem::account);
  EXPECT_TRUE(model.showsMore());
  EXPECT_EQ(model.tab(), DeckTab::connections);
  model.setShowsMore(false);
  model.open(SidebarItem::home);
  EXPECT_EQ(model.tab(), DeckTab::live);
  EXPECT_FALSE(model.showsMore());
  // A picked tab writes its item back.
  EXPECT_EQ(model.selectTab(DeckTab::tools), SidebarItem::automations);
  EXPECT_EQ(model.selectTab(DeckTab::connections), SidebarItem::settings);
  EXPECT_EQ(model.tab(), DeckTab::connections);
}

TEST(DeckWindowModel, PresentsTheFirstRequestWhenTheListChanges) {
  const auto a = request("A"), b = request("B");
  DeckWindowModel model({}, false);
  model.appear(SidebarItem::home);
  EXPECT_FALSE(model.confirmation());
  model.serviceChanged({a, b}, false);
  EXPECT_EQ(model.confirmation(), a);
  // An unchanged list presents nothing anew, even after the sheet closed.
  model.sheetClosed();
  model.serviceChanged({a, b}, false);
  EXPECT_FALSE(model.confirmation());
  // The next change presents the first again.
  model.serviceChanged({b, a}, false);
  EXPECT_EQ(model.confirmation(), b);
  // A request that changed in place is a change of the list.
  auto b2 = b;
  b2.target = "elsewhere";
  model.serviceChanged({b2, a}, false);
  EXPECT_EQ(model.confirmation(), b2);
}

// The card on screen is the one the user reads and is about to answer: a
// question that arrives and sorts before it must not take its place under
// the pointer, or the click meant for one request answers another.
TEST(DeckWindowModel, KeepsTheShownRequestWhileItIsPending) {
  const auto a = request("A"), b = request("B"), c = request("C");
  auto a2 = a;
  a2.target = "elsewhere";
  using Shown = std::optional<kit::ConfirmationRequest>;
  struct Step {
    std::vector<kit::ConfirmationRequest> pending;
    Shown shown;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  auto shownText = [](const Shown& shown) { return shown ? shown->title + " " + shown->target : "none"; };
  const Case cases[] = {
      {"one sorting before it arrives", {{{a}, a}, {{b, a}, a}, {{c, b, a}, a}}},
      {"two at once around it", {{{a}, a}, {{b, a, c}, a}}},
      {"it moves down the list", {{{a, b}, a}, {{b, c, a}, a}}},
      {"it changes in place", {{{a, b}, a}, {{b, a2}, a2}}},
      {"it goes: the new first", {{{a, b}, a}, {{c, b}, c}, {{b}, b}}},
      {"it goes with one arriving", {{{a}, a}, {{c}, c}}},
      {"the list empties", {{{a, b}, a}, {{}, std::nullopt}, {{b}, b}}},
  };
  for (const auto& c : cases) {
    DeckWindowModel model({}, false);
    model.appear(SidebarItem::home);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      model.serviceChanged(c.steps[i].pending, false);
      EXPECT_EQ(shownText(model.confirmation()), shownText(c.steps[i].shown)) << c.name << ", step " << i + 1;
      EXPECT_TRUE(model.confirmation() == c.steps[i].shown) << c.name << ", step " << i + 1;
    }
  }
}

TEST(DeckWindowModel, AnAnswerClosesTheSheetAndTheShorterListPresentsTheNext) {
  const auto a = request("A"), b = request("B");
  DeckWindowModel model({}, false);
  model.appear(SidebarItem::home);
  model.serviceChanged({a, b}, false);
  auto answered = model.takeAnswered();
  EXPECT_EQ(answered, a);
  EXPECT_FALSE(model.confirmation());
  model.serviceChanged({b}, false);
  EXPECT_EQ(model.confirmation(), b);
  EXPECT_FALSE(DeckWindowModel({}, false).takeAnswered());
}

TEST(DeckWindowModel, AnEmptiedListClosesTheSheetUnanswered) {
  const auto a = request("A");
  DeckWindowModel model({}, false);
  model.appear(SidebarItem::home);
  model.serviceChanged({a}, false);
  model.serviceChanged({}, false);
  EXPECT_FALSE(model.confirmation());
  EXPECT_FALSE(model.takeAnswered());
}

TEST(DeckWindowModel, PresentsARequestAlreadyWaitingWhenTheWindowAppears) {
  const auto a = request("A"), b = request("B");
  DeckWindowModel model({a, b}, false);
  EXPECT_FALSE(model.confirmation());
  model.appear(SidebarItem::home);
  EXPECT_EQ(model.confirmation(), a);
  // Appearing again keeps what is presented.
  model.serviceChanged({b}, false);
  model.appear(SidebarItem::home);
  EXPECT_EQ(model.confirmation(), b);
  // A window shown again after its sheet was closed offers the request again.
  model.sheetClosed();
  model.appear(SidebarItem::home);
  EXPECT_EQ(model.confirmation(), b);
}

TEST(DeckWindowModel, ChatOverlayClosesWhenTheAssistantGoes) {
  DeckWindowModel model({}, true);
  model.toggleChat();
  EXPECT_TRUE(model.showsChat());
  model.serviceChanged({}, true);
  EXPECT_TRUE(model.showsChat());
  model.serviceChanged({}, false);
  EXPECT_FALSE(model.showsChat());
  // Coming back opens nothing.
  model.serviceChanged({}, true);
  EXPECT_FALSE(model.showsChat());
  model.toggleChat();
  model.toggleChat();
  EXPECT_FALSE(model.showsChat());
}

}  // namespace
}  // namespace nurlo::ui
