/*
 * Tests the onboarding walkthrough as a plain model, without widgets. A model is built from a list
 * of permission rows; forward() and back() move its step index, and the counter, the Back button
 * and the main button's title follow from that index. contentOf() takes an index of its own, so
 * the content tests ask for a step directly instead of walking to it. Its answer is a variant
 * holding either a plain step or a permission step, and the tests unpack it with std::get.
 */
#include "ui/screens/onboarding_model.h"

#include <gtest/gtest.h>

namespace nurlo::ui {
namespace {

using State = kit::SystemPermission::State;

// The texts are fixed or built from the id, so a test can tell which row a step shows: "ax" gives
// "Name of ax". Without withSettings the settingsURL keeps its default, and the step for such a
// row must not offer System Settings.
kit::SystemPermission row(std::string id, bool required, State state, bool withSettings) {
  kit::SystemPermission permission;
  permission.id = id;
  permission.name = "Name of " + id;
  permission.isRequired = required;
  permission.state = state;
  permission.why = "why";
  permission.without = "nothing works";
  if (withSettings) permission.settingsURL = "x-apple.systempreferences:" + id;
  return permission;
}

TEST(OnboardingModel, WalksEightStepsWithBackAndFinish) {
  OnboardingModel model({});
  EXPECT_EQ(model.counterText(), "Step 1 of 8");
  EXPECT_FALSE(model.showsBack());
  EXPECT_EQ(model.mainButtonTitle(), "Continue");
  model.back();  // nothing below the first step
  EXPECT_EQ(model.step(), 0);
  EXPECT_FALSE(model.forward());
  EXPECT_EQ(model.counterText(), "Step 2 of 8");
  EXPECT_TRUE(model.showsBack());
  model.back();
  EXPECT_EQ(model.counterText(), "Step 1 of 8");
  // Seven presses lead from index 0 to index 7, the eighth step. Each returns false, also the one
  // that arrives there, because true is kept for a press made on the last step itself.
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(model.forward());
  EXPECT_EQ(model.counterText(), "Step 8 of 8");
  EXPECT_TRUE(model.isLastStep());
  EXPECT_EQ(model.mainButtonTitle(), "Open Nurlo");
  // On the last step the main button finishes instead of advancing.
  EXPECT_TRUE(model.forward());
  // Finishing must not move the index: one more advance would give 8, outside the range 0 to 7.
  EXPECT_EQ(model.step(), 7);
}

TEST(OnboardingModel, PlainStepsAndTheLastForAnyOtherIndex) {
  OnboardingModel model({});
  EXPECT_EQ(model.contentOf(0), OnboardingModel::Content(OnboardingModel::PlainStep{
                                    "Let any AI work on your Mac",
                                    "You stay in control. An assistant talks to Nurlo. You watch what it does, "
                                    "you answer before anything risky, and you can stop it instantly."}));
  EXPECT_EQ(std::get<OnboardingModel::PlainStep>(model.contentOf(4)).title,
            "Emergency stop is Control-Option-Shift-Escape");
  EXPECT_EQ(std::get<OnboardingModel::PlainStep>(model.contentOf(5)).title, "Start with Strict");
  EXPECT_EQ(std::get<OnboardingModel::PlainStep>(model.contentOf(6)).title, "Point an assistant at this Mac");
  // 7 is the real last step; 8 and -1 lie outside the walk and get the same content instead of
  // failing.
  for (int step : {7, 8, -1}) {
    EXPECT_EQ(std::get<OnboardingModel::PlainStep>(model.contentOf(step)).title, "You are ready") << step;
  }
}

TEST(OnboardingModel, PermissionSteps) {
  // The rows are given in the order in which steps 1, 2 and 3 show them, each with a different
  // state.
  OnboardingModel model({row("ax", true, State::granted, true), row("screen", false, State::denied, false),
                         row("speech", true, State::notRequested, true)});
  auto ax = std::get<OnboardingModel::PermissionStep>(model.contentOf(1));
  EXPECT_EQ(ax.permission.name, "Name of ax");
  EXPECT_EQ(ax.withoutLine, "Without it: nothing works");
  EXPECT_EQ(ax.requirement, "Required");
  EXPECT_TRUE(ax.granted);  // "Access granted", no buttons
  auto screen = std::get<OnboardingModel::PermissionStep>(model.contentOf(2));
  EXPECT_EQ(screen.requirement, "Optional");
  EXPECT_FALSE(screen.granted);
  EXPECT_FALSE(screen.canOpenSettings);  // Grant Access stays, Open System Settings is disabled
  auto speech = std::get<OnboardingModel::PermissionStep>(model.contentOf(3));
  EXPECT_EQ(speech.permission.id, "speech");
  EXPECT_TRUE(speech.canOpenSettings);
}

TEST(OnboardingModel, MissingRowsFallBackToThePermissionStep) {
  const OnboardingModel::Content fallback =
      OnboardingModel::PlainStep{"Permission", "This Mac permission is configured from System Settings."};
  OnboardingModel empty({});
  for (int step : {1, 2, 3}) EXPECT_EQ(empty.contentOf(step), fallback) << step;
  // A short list loses only the steps it has no row for: step 1 still shows ax, although access is
  // denied, and step 2 falls back.
  OnboardingModel onlyAx({row("ax", true, State::denied, true)});
  EXPECT_TRUE(std::holds_alternative<OnboardingModel::PermissionStep>(onlyAx.contentOf(1)));
  EXPECT_EQ(onlyAx.contentOf(2), fallback);
}

}  // namespace
}  // namespace nurlo::ui
