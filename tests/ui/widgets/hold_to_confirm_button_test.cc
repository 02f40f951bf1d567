#include "ui/widgets/hold_to_confirm_button.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "testing/manual_animation_clock.h"
#include "ui/widgets/support/screenshot.h"

namespace nurlo::ui {
namespace {

struct HoldButtonTest : ::testing::Test {
  testing::ManualAnimationClock clock;
  int actions = 0;
  HoldToConfirmButton button{"Hold to allow once", [this] { ++actions; }, clock};

  HoldButtonTest() {
    button.resize(button.sizeHint());
    button.show();
  }
  QPoint centre() const { return button.rect().center(); }
};

TEST_F(HoldButtonTest, AccessibleAsTheTitleWithTheHoldHint) {
  EXPECT_EQ(button.accessibleName(), "Hold to allow once");
  EXPECT_EQ(button.accessibleDescription(), "Hold for about a second to confirm");
  EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

TEST_F(HoldButtonTest, ReleasedAt059DoesNothingAndEmptiesWithinTheEaseBack) {
  QTest::mousePress(&button, Qt::LeftButton, {}, centre());
  clock.advance(0.59);
  EXPECT_NEAR(button.progress(), 0.59 / 0.6, 1e-6);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, centre());
  clock.advance(0.12);
  EXPECT_EQ(button.progress(), 0);
  clock.advance(1);
  EXPECT_EQ(actions, 0);
}

TEST_F(HoldButtonTest, HeldActsOnceAndMovingDoesNotRestart) {
  QTest::mousePress(&button, Qt::LeftButton, {}, centre());
  clock.advance(0.3);
  QTest::mouseMove(&button, centre() + QPoint(5, 1));
  EXPECT_NEAR(button.progress(), 0.5, 1e-6);
  clock.advance(0.3);
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(button.progress(), 0);
  QTest::mouseMove(&button, centre());
  clock.advance(1.5);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, centre());
  EXPECT_EQ(actions, 1);
}

// A main thread held up through the hold's moment takes the release of a
// short press only after the check that would act fell due: the check waits
// for it rather than taking the click for a hold; a press held through the
// stall still acts, once.
TEST_F(HoldButtonTest, AMainThreadHeldUpTakesAShortPressForNoHold) {
  struct Case {
    const char* what;
    double stall;
    bool releasedEarly;
    int actions;
  };
  const std::vector<Case> cases = {
      {"released at 0.1 s, taken after a 1 s stall", 1.0, true, 0},
      {"released at 0.1 s, taken after a 30 s stall", 30.0, true, 0},
      {"held through a 1 s stall", 1.0, false, 1},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    actions = 0;
    QTest::mousePress(&button, Qt::LeftButton, {}, centre());
    clock.stall(each.stall);
    clock.advance(0);  // the overdue check runs first
    if (each.releasedEarly) QTest::mouseRelease(&button, Qt::LeftButton, {}, centre());
    clock.advance(1);
    EXPECT_EQ(actions, each.actions);
    if (!each.releasedEarly) QTest::mouseRelease(&button, Qt::LeftButton, {}, centre());
    clock.advance(1);
  }
}

TEST_F(HoldButtonTest, ACornerOutsideTheCapsuleStartsNothing) {
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_FALSE(button.holding());
  clock.advance(1);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(actions, 0);
}

TEST_F(HoldButtonTest, ANewShortPressAfterAnEarlyReleaseDoesNotAct) {
  QTest::mousePress(&button, Qt::LeftButton, {}, centre());
  clock.advance(0.2);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, centre());
  clock.advance(0.1);
  QTest::mousePress(&button, Qt::LeftButton, {}, centre());
  clock.advance(0.3);
  EXPECT_EQ(actions, 0);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, centre());
  clock.advance(1);
  EXPECT_EQ(actions, 0);
}

TEST_F(HoldButtonTest, KeysDoNotPressIt) {
  for (auto key : {Qt::Key_Space, Qt::Key_Return}) QTest::keyClick(&button, key);
  clock.advance(1);
  EXPECT_EQ(actions, 0);
}

TEST_F(HoldButtonTest, TheFillCoversTheHeldShare) {
  QTest::mousePress(&button, Qt::LeftButton, {}, centre());
  clock.advance(0.3);
  const QImage image = button.grab().toImage();
  testing::saveScreenshot(button, "hold-button-half");
  // Above the title: the left half lies under the 35 % accent fill, the
  // right half under the 15 % track only, so it is less blue.
  const int y = 3;
  EXPECT_LT(image.pixelColor(image.width() / 4, y).red(), image.pixelColor(image.width() * 7 / 8, y).red() - 20);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, centre());
}

}  // namespace
}  // namespace nurlo::ui
