// The orb's frames: the per-status look, the stillness rules and the strand
// geometry at known phases.
#include "ui/components/agent_orb_frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nurlo::ui {
namespace {

using enum kit::AgentStatus;

TEST(AgentOrbFrame, EachStatusHasItsLook) {
  struct Case {
    kit::AgentStatus status;
    bool moves;
    double speed;
    int strands;
    double pulseDepth;
    double blur;
    double opacity;
    bool stopSymbol;
    // Null where the row leaves the wording open; the name is still compared with kit::label.
    const char* name;
  };
  const Case cases[] = {
      {offline, false, 0, 4, 0.025, 8, 0.42, false, "Not running"},
      {ready, true, 0.65, 4, 0.025, 0.8, 1, false, "Ready"},
      {observing, true, 1.05, 5, 0.045, 0.8, 1, false, nullptr},
      {acting, true, 1.9, 5, 0.045, 0.8, 1, false, nullptr},
      {waiting, true, 1.05, 4, 0.025, 0.8, 1, false, nullptr},
      {paused, false, 0, 4, 0.025, 8, 1, false, nullptr},
      {confirmationRequired, true, 0.28, 4, 0.025, 0.8, 1, false, "Needs you"},
      {blocked, true, 0.28, 4, 0.025, 0.8, 1, false, nullptr},
      {verifying, true, 1.9, 5, 0.045, 0.8, 1, false, nullptr},
      {failed, true, 0.28, 4, 0.025, 0.8, 1, false, nullptr},
      {emergencyStopped, false, 0, 4, 0.025, 8, 0.42, true, "Stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kit::toString(c.status)));
    // The date is 1000 seconds, so the phase shows the speed directly: 1900 for acting, 0 for a
    // still status.
    const auto frame = AgentOrbFrame::make(c.status, false, 1000);
    EXPECT_EQ(AgentOrbFrame::animates(c.status, false), c.moves);
    // Reduced motion stops the statuses that otherwise move, too.
    EXPECT_FALSE(AgentOrbFrame::animates(c.status, true));
    EXPECT_DOUBLE_EQ(frame.phase, 1000 * c.speed);
    EXPECT_EQ(frame.strands.size(), static_cast<size_t>(c.strands));
    EXPECT_DOUBLE_EQ(frame.style.pulseDepth, c.pulseDepth);
    EXPECT_DOUBLE_EQ(frame.style.blur, c.blur);
    EXPECT_DOUBLE_EQ(frame.style.opacity, c.opacity);
    EXPECT_EQ(frame.showsStopSymbol, c.stopSymbol);
    EXPECT_EQ(frame.accessibleName, kit::label(c.status));
    if (c.name != nullptr) {
      EXPECT_EQ(frame.accessibleName, c.name);
    }
    // The busy statuses glow brighter, every other one has the calm values.
    const bool bright = c.strands == 5;
    EXPECT_DOUBLE_EQ(frame.strands[0].lineOpacity, bright ? 0.88 : 0.68);
    EXPECT_DOUBLE_EQ(frame.haloStops[0].opacity, bright ? 0.46 : 0.26);
    EXPECT_DOUBLE_EQ(frame.coreStops[0].opacity, bright ? 0.36 : 0.18);
  }
}

TEST(AgentOrbFrame, ReduceMotionDrawsActingOnceAtPhaseZero) {
  const auto frame = AgentOrbFrame::make(acting, true, 812'345'678.25);
  // The large date must have no effect. At phase 0 both sines are 0, which leaves a pulse of 1 and
  // a halo of 1.1.
  EXPECT_EQ(frame.phase, 0);
  EXPECT_EQ(frame.pulseScale, 1);
  EXPECT_DOUBLE_EQ(frame.haloScale, 1.1);
  // Reduced motion keeps the look of acting, with its five strands and 0.8 blur, and does not
  // switch to the 8 of the still statuses.
  EXPECT_DOUBLE_EQ(frame.style.blur, 0.8);
  EXPECT_EQ(frame.style.opacity, 1);
  ASSERT_EQ(frame.strands.size(), 5u);
  // The beads are spread evenly at phase 0: strand i of 5 starts at i / 5.
  const double fractions[] = {0, 0.2, 0.4, 0.6, 0.8};
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(frame.strands[i].beadFraction, fractions[i], 1e-12) << i;
  // The first strand lies along the horizontal through the centre at t = 0;
  // its bead sits on its first point.
  const auto& first = frame.strands[0];
  ASSERT_EQ(first.points.size(), 37u);
  // 0.42 of the 148 wide frame is 62.16, so around the centre at 74 the strand runs from 11.84 to
  // 136.16.
  const double radius = 0.42 * 148;
  EXPECT_NEAR(first.points.front().x, 74 - radius, 1e-9);
  EXPECT_NEAR(first.points.front().y, 74, 1e-9);
  EXPECT_NEAR(first.points.back().x, 74 + radius, 1e-9);
  EXPECT_NEAR(first.bead.x, first.points.front().x, 1e-9);
  EXPECT_NEAR(first.bead.y, first.points.front().y, 1e-9);
  // Warm orange first, light cyan last.
  EXPECT_EQ(first.color, (Rgb{0.95, 0.38, 0.22, 1}));
  EXPECT_NEAR(frame.strands[4].color.red, 0.5, 1e-12);
  EXPECT_NEAR(frame.strands[4].color.green, 0.83, 1e-12);
  EXPECT_NEAR(frame.strands[4].color.blue, 0.94, 1e-12);
}

TEST(AgentOrbFrame, MovingFramesFollowAbsoluteTime) {
  const double date = 812'345'678.25;
  const auto a = AgentOrbFrame::make(failed, false, date);
  const auto b = AgentOrbFrame::make(failed, false, date);
  EXPECT_DOUBLE_EQ(a.phase, date * 0.28);
  // 0.025 is the calm pulse depth that failed has in the table above. The pulse and the halo run
  // at different rates from the same phase.
  EXPECT_DOUBLE_EQ(a.pulseScale, 1 + 0.025 * std::sin(1.35 * a.phase));
  EXPECT_DOUBLE_EQ(a.haloScale, 1.1 + 0.03 * std::sin(0.8 * a.phase));
  EXPECT_EQ(a.strands[2].points, b.strands[2].points);  // two orbs pulse in step

  // The bead travels along its strand as time passes.
  const auto later = AgentOrbFrame::make(failed, false, date + 0.5);
  EXPECT_NE(later.strands[1].beadFraction, a.strands[1].beadFraction);
  for (const auto& strand : later.strands) {
    EXPECT_GE(strand.beadFraction, 0);
    // The fraction wraps round: a bead at the end of its strand is back at 0, so 1 itself never
    // appears.
    EXPECT_LT(strand.beadFraction, 1);
  }
}

TEST(AgentOrbFrame, StillStatusesIgnoreTheDate) {
  for (auto status : {offline, paused, emergencyStopped}) {
    const auto early = AgentOrbFrame::make(status, false, 10);
    const auto late = AgentOrbFrame::make(status, false, 9'999'999);
    EXPECT_EQ(early.phase, 0);
    // Index 3 is the last strand, as the still statuses draw four.
    EXPECT_EQ(early.strands[3].points, late.strands[3].points);
  }
}

TEST(AgentOrbFrame, ReferenceDateIsTheFirstOf2001) {
  using namespace std::chrono;
  const sys_seconds start = sys_days{year{2001} / January / 1};
  EXPECT_EQ(AgentOrbFrame::secondsSinceReferenceDate(start), 0);
  EXPECT_EQ(AgentOrbFrame::secondsSinceReferenceDate(start + seconds(90)), 90);
  // The system clock counts from 1970, which lies 31 years with 8 leap days earlier: 11323 days of
  // 86400 seconds. Times before the reference date come out negative.
  EXPECT_EQ(AgentOrbFrame::secondsSinceReferenceDate(system_clock::time_point{}), -978307200);
}

}  // namespace
}  // namespace nurlo::ui
