#include "ui/widgets/input_stamps.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QKeyEvent>
#include <vector>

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

// A key held down repeats as a release and a press stamped alike, or as
// presses alone; the toolkit flags a repeat only when it takes both halves
// together. A new press after a release, or long after a press whose
// release another program took, is no repeat.
TEST(InputStamps, TellsARepeatByItsStamps) {
  struct Step {
    QEvent::Type type;
    quint64 stamp;
  };
  struct Case {
    const char* name;
    std::vector<Step> before;
    quint64 pressedAt;
    bool repeated;
    bool surely;  // by the display's pairing alone
  };
  const auto press = QEvent::KeyPress;
  const auto release = QEvent::KeyRelease;
  for (const Case& c : {Case{"a release and a press stamped alike", {{press, 1000}, {release, 1660}}, 1660, true, true},
                        Case{"presses alone, the key down", {{press, 1000}}, 1660, true, false},
                        Case{"a press after a release", {{press, 1000}, {release, 1100}}, 1400, false, false},
                        Case{"a press long after one whose release went elsewhere", {{press, 1000}}, 9000, false, false},
                        Case{"the first press", {}, 1000, false, false}}) {
    double now = 100;
    InputStamps stamps([&now] { return now; });
    QObject target;
    for (const Step& step : c.before) {
      QKeyEvent key(step.type, Qt::Key_Return, Qt::ControlModifier);
      key.setTimestamp(step.stamp);
      QApplication::sendEvent(&target, &key);
    }
    QKeyEvent key(press, Qt::Key_Return, Qt::ControlModifier);
    key.setTimestamp(c.pressedAt);
    QApplication::sendEvent(&target, &key);
    EXPECT_EQ(stamps.repeated(key), c.repeated) << c.name;
    EXPECT_EQ(stamps.surelyRepeated(key), c.surely) << c.name;
  }
}

}  // namespace
}  // namespace nurlo::ui
