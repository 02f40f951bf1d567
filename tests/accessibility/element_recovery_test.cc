#include "accessibility/element_recovery.h"

#include <gtest/gtest.h>

#include "accessibility/ax_attributes.h"
#include "accessibility/element_registry.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace nurlo::testing {
namespace {

// Two applications; Mail's window starts with a text (not interactive) and a
// group, so its first interactive element is the Send button.
class ElementRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = SimulatedDesktop::fromSceneText(R"({"applications": [
        {"pid": 11, "bundleId": "com.example.Notes", "name": "Notes", "frontmost": true,
         "windows": [{"title": "Note", "children": [
           {"role": "AXButton", "title": "Send", "frame": [10, 10, 60, 20]}]}]},
        {"pid": 12, "bundleId": "com.example.Mail", "name": "Mail",
         "windows": [
           {"key": "compose", "title": "Compose", "children": [
             {"role": "AXStaticText", "title": "To:", "frame": [5, 5, 30, 20]},
             {"role": "AXGroup", "children": [
               {"key": "send", "role": "AXButton", "title": "Send", "identifier": "send-button",
                "frame": [10, 40, 60, 20]},
               {"key": "unnamed", "role": "AXButton", "frame": [80, 40, 60, 20]}]}]},
           {"key": "inbox", "title": "Inbox", "main": true}]}]})",
                                              std::make_shared<VirtualClock>())
                  .value();
    scope = std::make_unique<ScopedPlatform>(desktop);
  }

  std::optional<AXElement> recovered(const ElementSelector& selector, bool allowFrontWindow) {
    auto id = ElementRecovery::recover(selector, allowFrontWindow);
    if (!id) return std::nullopt;
    auto lookup = ElementRegistry::shared().lookUp(*id);
    EXPECT_TRUE(std::holds_alternative<ElementRegistry::Live>(lookup));
    return std::get<ElementRegistry::Live>(lookup).element;
  }

  std::shared_ptr<SimulatedDesktop> desktop;
  std::unique_ptr<ScopedPlatform> scope;
};

TEST_F(ElementRecoveryTest, SearchOrderOverTheMatchingApplications) {
  struct {
    const char* name;
    ElementSelector selector;
    std::optional<std::string> key;  // the element found, by its scene key
  } cases[] = {
      {"bundle id only: the first interactive element", {.bundleId = "com.example.Mail"}, "send"},
      {"bundle id in other letter case", {.role = "AXButton", .title = "send", .bundleId = "COM.EXAMPLE.MAIL"}, "send"},
      // Taken as it stands, the empty identifier would pick the unnamed button.
      {"an empty identifier counts as none", {.identifier = "", .bundleId = "com.example.Mail"}, "send"},
      {"identifier must be equal", {.identifier = "send-button"}, "send"},
      {"unknown bundle id: nothing", {.role = "AXButton", .bundleId = "com.example.Gone"}, std::nullopt},
      {"nothing matches anywhere", {.role = "AXButton", .title = "Archive", .bundleId = "com.example.Mail"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = recovered(c.selector, false);
    ASSERT_EQ(found.has_value(), c.key.has_value()) << c.name;
    if (c.key) {
      EXPECT_EQ(*found, desktop->element(*c.key)) << c.name;
    }
  }
  // Without a bundle id the applications are tried in the system's order:
  // Notes' Send comes first.
  auto first = recovered({.role = "AXButton", .title = "Send"}, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(desktop->processId(*first).value(), 11);
}

TEST_F(ElementRecoveryTest, TheDepthFirstSearchAndItsLimits) {
  AXElement mail = desktop->applicationElement(12);
  // The collecting search ignores non-interactive roles; this one does not.
  auto text = ElementRecovery::search(mail, {.role = "AXStaticText", .title = "to"});
  ASSERT_TRUE(text);
  EXPECT_EQ(axString(*text, "AXTitle"), "To:");
  // A present but empty title matches nothing, and a selector with nothing
  // to compare matches nothing either.
  EXPECT_FALSE(ElementRecovery::search(mail, {.role = "AXButton", .title = ""}));
  EXPECT_FALSE(ElementRecovery::search(mail, {.bundleId = "com.example.Mail"}));
  // Roles are compared exactly here.
  EXPECT_FALSE(ElementRecovery::search(mail, {.role = "axbutton", .title = "Send"}));
}

TEST_F(ElementRecoveryTest, TheFrontWindowStepOnlyWhenAllowed) {
  const ElementSelector window{.role = "AXWindow", .title = "Drafts", .bundleId = "com.example.Mail"};
  EXPECT_FALSE(recovered(window, false));
  // Mail has no focused window here (it is not frontmost, but the simulated
  // desktop answers its first window): the window chosen is that one.
  auto front = recovered(window, true);
  ASSERT_TRUE(front);
  EXPECT_EQ(*front, desktop->element("compose"));
  EXPECT_FALSE(recovered({.role = "AXWindow", .bundleId = "com.example.Gone"}, true));
  EXPECT_FALSE(recovered({.role = "AXWindow", .title = "Drafts"}, true));  // no bundle id
}

}  // namespace
}  // namespace nurlo::testing
