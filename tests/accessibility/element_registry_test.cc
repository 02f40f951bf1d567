/*
 * Pins down how ids are given to interface elements and what a lookup of an id answers afterwards.
 * The desktop tests register elements of a simulated scene, change that scene by closing a menu or
 * ending an application, and then ask the same registry whether the id is live, stale or unknown.
 * Each test starts with its own registry, so the literal ids it expects depend only on the order
 * of registrations within it. The last test needs no desktop and covers the JSON form of the
 * selector that is recorded with an id.
 */
#include "accessibility/element_registry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accessibility/ax_attributes.h"
#include "platform/desktop_fixture.h"

namespace nurlo {
namespace {

// Members are initialised in the order they are declared, so the fixture is built before
// platform() is asked for its accessibility interface. Keep ax below it.
struct ElementRegistryTest : ::testing::Test {
  testing::DesktopFixture fixture{"elements.json"};
  ElementRegistry registry;
  Accessibility& ax = platform().accessibility();
};

TEST_F(ElementRegistryTest, IdsCountFromOneAndStayWithTheirElement) {
  AXElement window = fixture.desktop->element("form");
  EXPECT_EQ(registry.registerElement(window), 1);
  // The same window reached again through its application is the same element.
  auto windows = ax.copyAttributeValue(axApplicationElement(701), "AXWindows");
  EXPECT_EQ(registry.registerElement(std::get<std::vector<AXElement>>(*windows).front()), 1);
  EXPECT_EQ(registry.registerElement(fixture.desktop->element("send")), 2);
  // Registering a known element again returns its old id even after another element has taken id
  // 2; it does not move the counter.
  EXPECT_EQ(registry.registerElement(window), 1);
  auto lookup = registry.lookUp(1);
  ASSERT_TRUE(std::holds_alternative<ElementRegistry::Live>(lookup));
  EXPECT_EQ(std::get<ElementRegistry::Live>(lookup).element, window);
  // A live id gets a plain answer, and the tool names passed as advice do not appear in it.
  EXPECT_EQ(registry.explainMissing(2, "inspect_window or find_element"), "Element 2 is live.");
}

TEST_F(ElementRegistryTest, AClosedMenuLeavesStaleIds) {
  ASSERT_TRUE(ax.performAction(fixture.desktop->element("options"), "AXPress"));
  // This gets id 1, the number in the message below, because the options element was only pressed
  // and not registered.
  const int64_t copy = registry.registerElement(fixture.desktop->element("copy"));
  fixture.desktop->userPressesKey(KeyCode::escape, 0);
  EXPECT_TRUE(std::holds_alternative<ElementRegistry::Stale>(registry.lookUp(copy)));
  EXPECT_EQ(registry.explainMissing(copy, "inspect_window or find_element"),
            "Element 1 is STALE: it was registered earlier, but the app has since destroyed it \u2014 a re-render, "
            "a navigation, or a closed menu will all do that. Call inspect_window or find_element again to get a "
            "current id.");
  // Reopening makes a new element: it gets a new id, the old one stays stale.
  ASSERT_TRUE(ax.performAction(fixture.desktop->element("options"), "AXPress"));
  EXPECT_EQ(registry.registerElement(fixture.desktop->element("copy")), 2);
  EXPECT_TRUE(std::holds_alternative<ElementRegistry::Stale>(registry.lookUp(copy)));
}

TEST_F(ElementRegistryTest, AQuitApplicationLeavesItsWindowsStale) {
  const int64_t id = registry.registerElement(fixture.desktop->element("helper-window"));
  // The window is not closed itself; the end of its application is enough to make the id stale
  // rather than unknown.
  ASSERT_TRUE(platform().workspace().terminate(702));
  EXPECT_TRUE(std::holds_alternative<ElementRegistry::Stale>(registry.lookUp(id)));
}

TEST_F(ElementRegistryTest, IdsNeverHandedOutAreUnknown) {
  registry.registerElement(fixture.desktop->element("send"));
  // With one element registered, 0 lies below the first id, 2 is the next to be handed out and 99
  // is far beyond. None may be reported as stale, which is kept for ids that once had an element.
  for (int64_t id : {0, 2, 99}) {
    EXPECT_TRUE(std::holds_alternative<ElementRegistry::Unknown>(registry.lookUp(id)));
    EXPECT_FALSE(registry.selector(id));
  }
  EXPECT_EQ(registry.explainMissing(2, "inspect_application"),
            "No element registered with id 2. Call inspect_application first.");
}

TEST_F(ElementRegistryTest, RegistrationRecordsTheSelectorOnce) {
  const int64_t flag = registry.registerElement(fixture.desktop->element("flag"));
  // The values stand in the order role, title, identifier and bundle id; the fifth stays absent
  // here.
  EXPECT_EQ(registry.selector(flag),
            (ElementSelector{"AXCheckBox", "Remember me", "remember", "com.example.Forms", std::nullopt}));
  // Missing attributes give empty texts; an application without a bundle identifier gives none.
  const int64_t helper = registry.registerElement(fixture.desktop->element("helper-window"));
  EXPECT_EQ(registry.selector(helper), (ElementSelector{"AXWindow", "Helper", "", std::nullopt, std::nullopt}));
  // A label is the title, else the description, never the value: a field's
  // value is what was typed into it.
  const int64_t send = registry.registerElement(fixture.desktop->element("send"));
  EXPECT_EQ(registry.selector(send)->title, "Close");
  ASSERT_TRUE(ax.setAttributeValue(fixture.desktop->element("search"), "AXValue", AXValue(std::string("cats"))));
  const int64_t search = registry.registerElement(fixture.desktop->element("search"));
  EXPECT_EQ(registry.selector(search)->title, "");
  // The selector is not refreshed by a later registration.
  const auto before = registry.selector(search);
  ASSERT_TRUE(ax.setAttributeValue(fixture.desktop->element("search"), "AXValue", AXValue(std::string("dogs"))));
  registry.registerElement(fixture.desktop->element("search"));
  EXPECT_EQ(registry.selector(search), before);
}

TEST(ElementSelectorJson, LeavesOutAbsentFieldsAndIgnoresUnknownKeys) {
  ElementSelector selector{"AXButton", "OK", std::nullopt, std::nullopt, std::nullopt};
  // Absent fields are left out of the object altogether, not written as null.
  EXPECT_EQ(nlohmann::json(selector).dump(), R"({"role":"AXButton","title":"OK"})");
  // A null title reads the same as a missing one.
  auto read = nlohmann::json::parse(R"({"role":"AXButton","title":null,"bundleId":"com.x","extra":1})")
                  .get<ElementSelector>();
  EXPECT_EQ(read, (ElementSelector{"AXButton", std::nullopt, std::nullopt, "com.x", std::nullopt}));
  // Five different letters are used so that two fields swapped on writing or reading would break
  // the round trip.
  ElementSelector full{"r", "t", "i", "b", "w"};
  EXPECT_EQ(nlohmann::json(full).get<ElementSelector>(), full);
}

}  // namespace
}  // namespace nurlo
