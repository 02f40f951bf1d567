/*
 * These tests drive the onboarding guide as a user would, by key presses and button clicks, and
 * check the step counter, the labels and the callbacks that result. A helper builds permission
 * records, and a fixture hands them to the view and logs each callback as a string, so a test can
 * compare the exact calls and their order. The counter reads eight steps both with no permissions
 * and with three. The callbacks only log, so finishing neither closes nor resets the view.
 */
#include "ui/widgets/onboarding_view.h"
#include "ui/widgets/focus_order.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <algorithm>

#include "ui/mock/preview_samples.h"
#include "ui/widgets/support/widget_lookup.h"

namespace nurlo::ui {
namespace {

using testing::byAccessibleName;
using testing::labelWithText;
using State = kit::SystemPermission::State;

// The state and the settings URL are what tests vary to change a step's controls. Without a URL,
// settingsURL keeps its default, and the step's Open System Settings button is expected to be
// disabled.
kit::SystemPermission row(std::string id, std::string name, State state, bool withSettings) {
  kit::SystemPermission permission;
  permission.id = std::move(id);
  permission.name = std::move(name);
  permission.isRequired = true;
  permission.state = state;
  permission.why = "Lets Nurlo read and press controls.";
  permission.without = "Nurlo cannot see or act.";
  if (withSettings) permission.settingsURL = "x-apple.systempreferences:a";
  return permission;
}

// The callbacks capture this, so a Guide must stay where it was built. The log is declared before
// the view, so it exists before the view can call back and outlives it.
struct Guide {
  explicit Guide(std::vector<kit::SystemPermission> permissions)
      : view(
            std::move(permissions), [this](const kit::SystemPermission& p) { calls.push_back("request " + p.id); },
            [this](const kit::SystemPermission& p) { calls.push_back("settings " + p.id); },
            [this] { calls.push_back("finish"); }) {
    view.resize(640, 480);
    view.show();
    view.mainButton()->setFocus();
  }
  QString counter() const { return static_cast<QLabel*>(view.findChild<QWidget*>("stepCounter"))->text(); }
  // Yields null when no widget has that name, which tests use to check that a button is absent.
  QPushButton* button(const QString& name) const { return static_cast<QPushButton*>(byAccessibleName(view, name)); }

  std::vector<std::string> calls;
  OnboardingView view;
};

TEST(OnboardingViewWidget, ReturnWalksTheStepsAndBackReturns) {
  Guide guide({});
  EXPECT_EQ(guide.counter(), "Step 1 of 8");
  EXPECT_FALSE(guide.view.backButton()->isVisible());
  EXPECT_NE(labelWithText(guide.view, "Let any AI work on your Mac"), nullptr);
  QTest::keyClick(&guide.view, Qt::Key_Return);
  EXPECT_EQ(guide.counter(), "Step 2 of 8");
  EXPECT_TRUE(guide.view.backButton()->isVisible());
  // No rows: the fallback step, without buttons.
  EXPECT_NE(labelWithText(guide.view, "Permission"), nullptr);
  EXPECT_EQ(guide.button("Grant Access"), nullptr);
  guide.view.backButton()->click();
  EXPECT_EQ(guide.counter(), "Step 1 of 8");
  // Back left the guide on step 1, so seven presses reach step 8 without finishing.
  for (int i = 0; i < 7; ++i) QTest::keyClick(&guide.view, Qt::Key_Return);
  EXPECT_EQ(guide.counter(), "Step 8 of 8");
  EXPECT_EQ(guide.view.mainButton()->text(), "Open Nurlo");
  EXPECT_EQ(guide.view.mainButton()->accessibleName(), "Open Nurlo");
  EXPECT_TRUE(guide.calls.empty());
  QTest::keyClick(&guide.view, Qt::Key_Return);
  EXPECT_EQ(guide.calls, (std::vector<std::string>{"finish"}));
}

// Every stop of Tab's on every step has a name for a screen reader to read,
// the focus the window opens with lies on one of them, and nothing unnamed
// reads as focused beside it.
TEST(OnboardingViewWidget, EveryStopOfTabsIsNamedOnEveryStep) {
  Guide guide({row("ax", "Accessibility", State::notRequested, true)});
  guide.view.activateWindow();
  // QApplication::focusWidget() stays null until the window is active, so the focus check on step
  // 1 depends on this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&guide.view));
  for (int step = 1; step <= 8; ++step) {
    const auto order = focusOrder(&guide.view);
    ASSERT_FALSE(order.empty());
    for (QWidget* each : order) {
      EXPECT_FALSE(each->accessibleName().isEmpty())
          << "step " << step << ": a " << each->metaObject()->className() << " named " << each->objectName().toStdString();
    }
    if (step == 1) {
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      EXPECT_NE(std::ranges::find(order, QApplication::focusWidget()), order.end())
          << "the window opens with the focus on a " << QApplication::focusWidget()->metaObject()->className();
    }
    QList<QWidget*> parts = guide.view.findChildren<QWidget*>();
    // findChildren leaves out the widget it is called on, so the view itself is added.
    parts << &guide.view;
    for (QWidget* each : parts) {
      if (!QAccessible::queryAccessibleInterface(each)->state().focused) continue;
      EXPECT_FALSE(each->accessibleName().isEmpty())
          << "step " << step << ": an unnamed " << each->metaObject()->className() << " reads as focused";
    }
    // On step 8 the main button would finish instead of moving on.
    if (step < 8) guide.view.findChild<QPushButton*>("main")->click();
  }
}

TEST(OnboardingViewWidget, SkipFinishesFromAnyStep) {
  Guide guide({});
  guide.button("Skip")->click();
  guide.view.mainButton()->click();
  // The first Skip left the view on step 1 and the main button moved it to step 2, so this one
  // finishes from a different step.
  guide.button("Skip")->click();
  EXPECT_EQ(guide.calls, (std::vector<std::string>{"finish", "finish"}));
  EXPECT_EQ(guide.counter(), "Step 2 of 8");
}

TEST(OnboardingViewWidget, PermissionSteps) {
  Guide guide({row("ax", "Accessibility", State::granted, true), row("screen", "Screen Recording", State::denied, false),
               row("speech", "Speech Recognition", State::notRequested, true)});
  guide.view.mainButton()->click();
  EXPECT_NE(labelWithText(guide.view, "Accessibility"), nullptr);
  EXPECT_NE(byAccessibleName(guide.view, "Access granted"), nullptr);
  EXPECT_EQ(guide.button("Grant Access"), nullptr);
  EXPECT_NE(labelWithText(guide.view, "Without it: Nurlo cannot see or act."), nullptr);
  EXPECT_NE(labelWithText(guide.view, "Required"), nullptr);

  guide.view.mainButton()->click();
  guide.button("Grant Access")->click();
  EXPECT_FALSE(guide.button("Open System Settings")->isEnabled());
  // Return with the focus on Grant Access still presses the main button.
  guide.button("Grant Access")->setFocus();
  // Had the key pressed Grant Access instead, the counter would still read step 3 and the log
  // would hold a second "request screen".
  QTest::keyClick(guide.button("Grant Access"), Qt::Key_Return);
  EXPECT_EQ(guide.counter(), "Step 4 of 8");
  guide.button("Open System Settings")->click();
  // The granted row adds no entry: one comes from step 3's request and one from step 4's settings
  // button.
  EXPECT_EQ(guide.calls, (std::vector<std::string>{"request screen", "settings speech"}));
}

}  // namespace
}  // namespace nurlo::ui
