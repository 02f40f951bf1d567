#include "ui/widgets/input_stamps.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <optional>
#include <string>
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

// However late a held-up main thread takes a key or a click, it is placed
// when it was made, a minute late as much as a second: lateness never reads
// as a display clock that started again. Only stamps going backwards by more
// than a minute tell that, and then nothing learned before places an event.
TEST(InputStamps, PlacesAnEventWhenItWasMadeHoweverLateItIsTaken) {
  struct Case {
    const char* name;
    double lateBy;          // seconds from the event to its handling
    double stampedBack;     // seconds the event's stamp lies before the last one learned, past lateness
    std::optional<double> placed;
  };
  const std::vector<Case> cases = {
      {"5 s late", 5, 0, 5},
      {"55 s late", 55, 0, 55},
      {"62 s late", 62, 0, 62},
      {"ten minutes late", 600, 0, 600},
      {"stamped 30 s back: out of order, no new clock", 2, 30, 32},
      {"stamped 100 s back: the display's clock started again", 2, 100, std::nullopt},
  };
  for (bool click : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (click ? ", a click" : ", a key"));
      double now = 1000;
      InputStamps stamps([&now] { return now; });
      QObject target;
      // An event taken as it was made: the display's 200 s is the clock's 1000.
      QKeyEvent onTime(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
      onTime.setTimestamp(200'000);
      QApplication::sendEvent(&target, &onTime);
      now += 1;
      const auto stamp = static_cast<quint64>((201 - c.stampedBack) * 1000);
      now += c.lateBy;
      std::optional<double> ago;
      if (click) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, {});
        press.setTimestamp(stamp);
        ago = stamps.madeAgo(press, 1.0);
      } else {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        key.setTimestamp(stamp);
        ago = stamps.madeAgo(key, 1.0);
      }
      ASSERT_EQ(ago.has_value(), c.placed.has_value());
      if (ago) {
        EXPECT_NEAR(*ago, *c.placed, 1e-6);
      }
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
