#include "ui/widgets/input_stamps.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QKeyEvent>

namespace nurlo::ui {
namespace {

// An application no input has reached yet learns the display's clock from
// its windows' property changes: a key taken 1.5 s after it was pressed is
// placed so, by a change learned before. A change another client sends
// carries that client's word and teaches nothing.
TEST(InputStamps, PlacesAKeyByTheDisplaysPropertyChanges) {
  struct Case {
    const char* name;
    uint8_t responseType;
    std::optional<double> placed;
  };
  for (const Case& c : {Case{"a property's change", XCB_PROPERTY_NOTIFY, 1.5},
                        Case{"a change sent by another client", XCB_PROPERTY_NOTIFY | 0x80, std::nullopt},
                        Case{"another kind of event", XCB_MAP_NOTIFY, std::nullopt}}) {
    double now = 100;
    InputStamps stamps([&now] { return now; });
    xcb_property_notify_event_t change{};
    change.response_type = c.responseType;
    change.time = 10'000;  // the display's 10 s, taken at once
    EXPECT_FALSE(stamps.nativeEventFilter("xcb_generic_event_t", &change, nullptr)) << c.name;
    now = 105;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    key.setTimestamp(13'500);  // pressed at 103.5, taken at 105
    const auto ago = stamps.madeAgo(key, 1.0);
    ASSERT_EQ(ago.has_value(), c.placed.has_value()) << c.name;
    if (ago) {
      EXPECT_NEAR(*ago, *c.placed, 1e-6) << c.name;
    }
  }
}

}  // namespace
}  // namespace nurlo::ui
