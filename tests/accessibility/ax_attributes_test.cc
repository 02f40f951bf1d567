/*
 * Pins how attribute reads turn into labels, texts, geometry and windows, and above all how each
 * reader reports absence: some answer an empty string or list, others nullopt. The elements come
 * from a shared scene file, looked up by key. The last test swaps in a scene of its own to measure
 * what an unresponsive application costs.
 */
#include "accessibility/ax_attributes.h"

#include <gtest/gtest.h>

#include "platform/desktop_fixture.h"

namespace nurlo {
namespace {

// Built anew for each test, so an element destroyed in one is back in the next.
struct AXAttributesTest : ::testing::Test {
  testing::DesktopFixture fixture{"elements.json"};
  AXElement element(const char* key) { return fixture.desktop->element(key); }
};

// The same button answers "Send" to one reader and "Close" to the other, so the two are not
// interchangeable.
TEST_F(AXAttributesTest, LabelsTryTheirAttributesInTheirOwnOrder) {
  EXPECT_EQ(axLabel(element("send")), "Send");
  EXPECT_EQ(elementLabel(element("send")), "Close");
  EXPECT_EQ(axLabel(element("search")), "Search");  // the placeholder, after an empty value
  EXPECT_EQ(elementLabel(element("search")), std::nullopt);
}

// An empty value reads as "", while an element without a value reads as nullopt; callers can tell
// the two apart.
TEST_F(AXAttributesTest, ANumericValueIsNoLabelButReadsAsDecimalText) {
  EXPECT_EQ(axLabel(element("counter")), "");
  EXPECT_EQ(elementLabel(element("counter")), std::nullopt);
  EXPECT_EQ(axValueString(element("counter")), "3");
  EXPECT_EQ(axValueString(element("half")), "0.5");
  EXPECT_EQ(axValueString(element("flag")), "1");
  EXPECT_EQ(axValueString(element("search")), "");
  EXPECT_EQ(axValueString(element("form")), std::nullopt);
}

TEST_F(AXAttributesTest, GeometryAndActionsReadAsAbsentWhenMissing) {
  EXPECT_EQ(axPosition(element("send")), (Point{10, 40}));
  EXPECT_EQ(axSize(element("send")), (Size{80, 24}));
  EXPECT_EQ(axPosition(element("floating")), std::nullopt);
  EXPECT_EQ(axSize(element("floating")), std::nullopt);
  EXPECT_EQ(axActionNames(element("flag")), std::vector<std::string>{"AXPress"});
  EXPECT_TRUE(axActionNames(element("counter")).empty());
  // A text read of a number is empty, not converted.
  EXPECT_EQ(axString(element("counter"), "AXValue"), "");
  EXPECT_EQ(axString(element("flag"), "AXIdentifier"), "remember");
}

TEST_F(AXAttributesTest, TheContainingWindowIsTheElementsWindow) {
  EXPECT_EQ(containingWindow(element("send")), element("form"));
  EXPECT_EQ(containingWindow(axApplicationElement(701)), std::nullopt);
}

// The handle is taken before the element is destroyed, so the reads go through one that has
// outlived its element.
TEST_F(AXAttributesTest, AGoneElementReadsLikeOneWithoutAttributes) {
  AXElement send = element("send");
  fixture.desktop->destroyElement("send");
  EXPECT_EQ(axLabel(send), "");
  EXPECT_EQ(elementLabel(send), std::nullopt);
  EXPECT_EQ(axPosition(send), std::nullopt);
  EXPECT_TRUE(axActionNames(send).empty());
  EXPECT_EQ(containingWindow(send), std::nullopt);
}

TEST_F(AXAttributesTest, EntryPointsSetTheHalfSecondTimeOut) {
  // The simulated application answers nothing; the read costs exactly the time-out.
  auto hung = SimulatedDesktop::fromSceneText(
      R"({"applications": [{"pid": 9, "name": "Hung", "unresponsive": true}]})", fixture.clock);
  ScopedPlatform scope(*hung);
  auto start = fixture.clock->now();
  EXPECT_EQ(axLabel(axApplicationElement(9)), "");
  // One label read costs four time-outs here, 2 seconds at half a second each. They pass on the
  // virtual clock, which the scene shares with the fixture, so the test itself does not wait.
  EXPECT_DOUBLE_EQ(fixture.clock->secondsSince(start), 4 * kEntryPointMessagingTimeout);
}

}  // namespace
}  // namespace nurlo
