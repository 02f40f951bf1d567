/*
 * Checks how the accept button of a cookie banner is picked by its label and then pressed. A table
 * covers the label scores alone; the fixture builds a browser window from a list of buttons and
 * runs the whole search on it in virtual time. The search reads an environment switch, which the
 * fixture turns on before each test and restores afterwards. A test has to call window() before it
 * searches, because that call installs the desktop.
 */
#include "accessibility/cookie_banner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace nurlo {
namespace {

using nlohmann::json;

// Full phrases score from 1000 down to 992, one step per phrase, and a bare accept word scores 1,
// so any full phrase beats it. Case and accents make no difference: "TOUT ACCEPTER" and "Tout
// Accépter" both give 995.
TEST(CookieBannerScore, RanksAcceptPhrasesAndNeverARefusal) {
  struct Case {
    std::string label;
    int score;
  } cases[] = {
      {"Accept all cookies", 1000},
      {"Allow all cookies", 999},
      {"Accept All", 998},
      {"allow all", 997},
      {"Agree to all", 996},
      {"TOUT ACCEPTER", 995},
      {"Tout Accépter", 995},
      {"Alle Akzeptieren", 994},
      {"Aceptar Todo", 993},
      {"I agree", 992},
      {"Accept", 1},
      {"AGREE", 1},
      {"OK", 0},
      {"Accept necessary only", 0},
      {"", 0},
      // Refusals and negations never count, whatever phrase they also hold.
      {"Reject all", 0},
      {"Don't accept all", 0},
      {"Don\u2019t accept all", 0},
      {"Do not accept all cookies", 0},
      {"Decline, accept all later", 0},
      {"Ne pas tout accepter", 0},
      {"Nicht alle akzeptieren", 0},
      // A sentence of the banner is not a button, however it ends.
      {"By continuing to browse you agree to our use of cookies: accept all", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CookieBanner::score(c.label), c.score) << c.label;
}

class CookieBannerSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("QORVEL_AUTO_ACCEPT_COOKIES");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    if (previous) saved_ = previous;
    ::setenv("QORVEL_AUTO_ACCEPT_COOKIES", "1", 1);
  }
  void TearDown() override {
    // A variable that was unset before is removed again, not left behind as an empty string.
    if (saved_) ::setenv("QORVEL_AUTO_ACCEPT_COOKIES", saved_->c_str(), 1);
    else ::unsetenv("QORVEL_AUTO_ACCEPT_COOKIES");
  }

  // A window whose banner buttons the test lists.
  AXElement window(const json& buttons) {
    json scene = {{"applications",
                   {{{"pid", 900}, {"name", "Browser"}, {"frontmost", true},
                     {"windows",
                      {{{"key", "page"}, {"title", "Page"}, {"frame", {0, 0, 800, 600}}, {"children", buttons}}}}}}}};
    desktop = SimulatedDesktop::fromSceneText(scene.dump(), clock).value();
    // A test may call window() twice; emplace destroys the earlier scope before it installs the
    // new desktop. The clock is shared by both desktops, so time runs on.
    scope.emplace(desktop);
    return desktop->element("page");
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop;
  std::optional<ScopedPlatform> scope;
  std::optional<std::string> saved_;
};

TEST_F(CookieBannerSearch, PressesTheFirstOfTheBestAndSkipsHiddenButtons) {
  // The first button has the best label, 1000, but no width, so it is passed over. "Accept" scores
  // 1 and the two "Accept all" buttons 998 each; the tie goes to the one that comes first.
  AXElement page = window(json::array({
      {{"role", "AXButton"}, {"title", "Accept all cookies"}, {"frame", {0, 0, 0, 30}}},
      {{"role", "AXButton"}, {"title", "Accept"}, {"frame", {10, 10, 80, 30}}},
      {{"key", "first"}, {"role", "AXButton"}, {"title", "Accept all"}, {"frame", {10, 50, 80, 30}},
       {"onPress", {{{"retitle", "first pressed"}}}}},
      {{"key", "second"}, {"role", "AXButton"}, {"title", "Accept all"}, {"frame", {10, 90, 80, 30}},
       {"onPress", {{{"retitle", "second pressed"}}}}},
  }));
  auto accepted = CookieBanner::maybeAcceptCookieBanner(page);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->note, "Auto-accepted cookies (Accept all).");
  EXPECT_FALSE(accepted->realCursor);
  // Each button renames itself when pressed, so the titles show which one the search really
  // pressed.
  EXPECT_EQ(std::get<std::string>(*desktop->copyAttributeValue(desktop->element("first"), "AXTitle")),
            "first pressed");
  EXPECT_EQ(std::get<std::string>(*desktop->copyAttributeValue(desktop->element("second"), "AXTitle")), "Accept all");
}

TEST_F(CookieBannerSearch, FindsABannerThatShowsUpLateAndCountsAFallbackPress) {
  // Pressing Load puts the banner up a second later, as a page that is still loading does.
  AXElement page = window(json::array(
      {{{"key", "load"}, {"role", "AXButton"}, {"title", "Load"}, {"frame", {10, 10, 80, 30}},
        {"onPress",
         {{{"after", 1.0}, {"target", "page"},
           {"add", {{{"role", "AXButton"}, {"title", "Allow all cookies"}, {"frame", {10, 50, 120, 30}}}}}}}}}}));
  // Starts the one-second timer before the search begins, so its first look finds only the Load
  // button.
  ASSERT_TRUE(desktop->performAction(desktop->element("load"), "AXPress"));
  int presses = 0;
  // The page ignores AXPress; the escalated click took the real pointer.
  CookieBanner::Press press = [&](int64_t, std::stop_token) {
    ++presses;
    // The last flag reports use of the real pointer, and the result has to pass it on. The message
    // is not passed on: the note below names the button instead.
    return CookieBanner::PressOutcome{"AXPress changed nothing; a real click did.", true, true};
  };
  const auto start = clock->now();
  auto accepted = CookieBanner::maybeAcceptCookieBanner(page, press, {});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->note, "Auto-accepted cookies (Allow all cookies).");
  EXPECT_TRUE(accepted->realCursor);
  EXPECT_EQ(presses, 1);
  // The button does not exist before one second has passed, so a search that finds it must have
  // waited on the virtual clock.
  EXPECT_GE(clock->secondsSince(start), 1.0);
}

TEST_F(CookieBannerSearch, GivesUpAfterFiveWalksAndDoesNothingWhenSwitchedOff) {
  AXElement page = window(json::array({{{"role", "AXButton"}, {"title", "Reject all"}, {"frame", {10, 10, 80, 30}}}}));
  int presses = 0;
  CookieBanner::Press press = [&](int64_t, std::stop_token) {
    ++presses;
    return CookieBanner::PressOutcome{"Pressed element"};
  };
  auto start = clock->now();
  EXPECT_FALSE(CookieBanner::maybeAcceptCookieBanner(page, press, {}));
  // Five walks have four waits between them, so 1.6 seconds comes to 0.4 each if they are equal.
  EXPECT_GE(clock->secondsSince(start), 1.6);

  ::setenv("QORVEL_AUTO_ACCEPT_COOKIES", "off", 1);
  // This label would be accepted, so only the switch can explain that nothing is found.
  page = window(json::array({{{"role", "AXButton"}, {"title", "Accept all"}, {"frame", {10, 10, 80, 30}}}}));
  start = clock->now();
  EXPECT_FALSE(CookieBanner::maybeAcceptCookieBanner(page, press, {}));
  // Exact comparison works because virtual time stands still unless something waits or a request
  // costs time.
  EXPECT_EQ(clock->secondsSince(start), 0);
  EXPECT_EQ(presses, 0);
}

}  // namespace
}  // namespace nurlo
