/*
 * Pins the colour in which each listed agent status, activity kind and risk level is drawn. The
 * first two tests walk a table of value and expected Tint, the third checks three levels one by
 * one, and the argument's enum type picks the tint() overload. The tables are written out by hand,
 * so a value added to an enum goes unchecked until it gets a row here.
 */
#include "ui/design/model_tints.h"

#include <gtest/gtest.h>

#include "ui/design/color.h"

namespace nurlo::ui {
namespace {

TEST(ModelTints, StatusColours) {
  using enum kit::AgentStatus;
  // A Tint can be made from a SystemColor or a Color, so the rows mix both.
  const std::pair<kit::AgentStatus, Tint> cases[] = {
      {offline, SystemColor::secondary},     {waiting, SystemColor::secondary},
      {ready, SystemColor::green},           {observing, Color::agentCyanOnLight},
      {acting, Color::agentCyanOnLight},     {verifying, SystemColor::accent},
      {paused, SystemColor::orange},         {confirmationRequired, SystemColor::orange},
      {failed, SystemColor::orange},         {blocked, SystemColor::red},
      {emergencyStopped, SystemColor::red},
  };
  // The rows share one assertion, so the status name is streamed to tell which one failed.
  for (const auto& [status, expected] : cases) EXPECT_EQ(tint(status), expected) << kit::toString(status);
}

TEST(ModelTints, ActivityColours) {
  using enum kit::ActivityKind;
  const std::pair<kit::ActivityKind, Tint> cases[] = {
      {observation, SystemColor::secondary},         {semanticAction, Color::agentCyanOnLight},
      {coordinateFallback, Color::agentMagentaOnLight}, {fileOperation, SystemColor::accent},
      {shellCommand, SystemColor::red},              {policyDenial, SystemColor::red},
      {userConfirmation, SystemColor::green},        {verification, SystemColor::green},
      {error, SystemColor::orange},
  };
  for (const auto& [kind, expected] : cases) EXPECT_EQ(tint(kind), expected) << kit::toString(kind);
}

TEST(ModelTints, RiskColours) {
  EXPECT_EQ(tint(kit::RiskLevel::low), Tint{SystemColor::secondary});
  EXPECT_EQ(tint(kit::RiskLevel::medium), Tint{SystemColor::orange});
  EXPECT_EQ(tint(kit::RiskLevel::high), Tint{SystemColor::red});
}

}  // namespace
}  // namespace nurlo::ui
