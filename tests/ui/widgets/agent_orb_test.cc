// The orb widget: its frame timer, its accessible name and what it paints,
// with screenshots of four statuses in light and dark.
#include "ui/widgets/agent_orb.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <algorithm>
#include <cstdlib>

#include "testing/manual_animation_clock.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/support/screenshot.h"

namespace nurlo::ui {
namespace {

using enum kit::AgentStatus;

struct Orb {
  explicit Orb(kit::AgentStatus status, bool reduceMotion = false)
      : widget(status, reduceMotion, &clock, [this] {
          return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)) +
                 std::chrono::duration_cast<std::chrono::system_clock::duration>(
                     std::chrono::duration<double>(clock.now()));
        }) {
    widget.show();
  }
  testing::ManualAnimationClock clock;
  AgentOrb widget;
};

// The orb alone on a transparent ground, so its alpha shows its opacity.
QImage render(AgentOrb& orb) {
  QImage image(orb.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  orb.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST(AgentOrbWidget, TicksEvery42MillisecondsOnlyWhileMovingAndShown) {
  Orb orb(acting);
  EXPECT_EQ(orb.widget.size(), QSize(148, 148));
  EXPECT_TRUE(orb.widget.isTicking());
  const double before = orb.widget.frame().phase;
  orb.clock.advance(0.042);
  EXPECT_TRUE(orb.widget.isTicking());  // scheduled the next frame
  EXPECT_EQ(orb.clock.pendingCount(), 1u);
  EXPECT_NEAR(orb.widget.frame().phase - before, 0.042 * 1.9, 1e-6);

  orb.widget.setStatus(paused);
  EXPECT_FALSE(orb.widget.isTicking());
  EXPECT_EQ(orb.clock.pendingCount(), 0u);
  EXPECT_EQ(orb.widget.frame().phase, 0);

  orb.widget.setStatus(failed);  // moves, slowly
  EXPECT_TRUE(orb.widget.isTicking());
  orb.widget.setReduceMotion(true);
  EXPECT_FALSE(orb.widget.isTicking());
  EXPECT_EQ(orb.clock.pendingCount(), 0u);

  orb.widget.setReduceMotion(false);
  orb.widget.hide();
  EXPECT_FALSE(orb.widget.isTicking());
  orb.widget.show();
  EXPECT_TRUE(orb.widget.isTicking());
  // A minimised window shows nothing, though its widgets count as visible.
  orb.widget.showMinimized();
  EXPECT_FALSE(orb.widget.isTicking());
  EXPECT_EQ(orb.clock.pendingCount(), 0u);
  orb.widget.showNormal();
  EXPECT_TRUE(orb.widget.isTicking());
}

TEST(AgentOrbWidget, ReduceMotionDrawsActingOnceAtRest) {
  Orb orb(acting, true);
  EXPECT_FALSE(orb.widget.isTicking());
  EXPECT_EQ(orb.clock.pendingCount(), 0u);
  const auto frame = orb.widget.frame();
  EXPECT_EQ(frame.phase, 0);
  EXPECT_EQ(frame.pulseScale, 1);
  EXPECT_DOUBLE_EQ(frame.haloScale, 1.1);
}

TEST(AgentOrbWidget, AccessibleNameFollowsTheStatus) {
  Orb orb(confirmationRequired);
  EXPECT_EQ(orb.widget.accessibleName(), "Needs you");
  orb.widget.setStatus(offline);
  EXPECT_EQ(orb.widget.accessibleName(), "Not running");
  orb.widget.setStatus(emergencyStopped);
  EXPECT_EQ(orb.widget.accessibleName(), "Stopped");
  EXPECT_TRUE(orb.widget.findChildren<QWidget*>().isEmpty());
}

TEST(AgentOrbWidget, OfflineAndStoppedAreFaint) {
  Orb paused(kit::AgentStatus::paused);
  Orb offline(kit::AgentStatus::offline);
  Orb stopped(emergencyStopped);
  const QImage full = render(paused.widget);
  const QImage faint = render(offline.widget);
  const QImage stop = render(stopped.widget);
  const int fullAlpha = qAlpha(full.pixel(74, 74));
  EXPECT_GT(fullAlpha, 100);
  // Same calm look and blur; only the overall opacity differs.
  EXPECT_NEAR(qAlpha(faint.pixel(74, 74)), fullAlpha * 0.42, 6);
  // The stop symbol brightens the centre of the stopped orb.
  EXPECT_GT(qRed(stop.pixel(74, 74)), qRed(faint.pixel(74, 74)));
  // The halo fades out before the corners.
  EXPECT_LE(qAlpha(full.pixel(1, 1)), 2);
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return largest;
}

TEST(AgentOrbWidget, FramesOverAKeptGroundLookAsOverTheSurfacesThemselves) {
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    testing::ManualAnimationClock clock;
    DeckBackdrop host;
    host.setPalette(paletteFor(scheme));
    host.resize(260, 220);
    // One date for every frame, so two frames are the same picture.
    auto* orb = new AgentOrb(acting, false, &clock, [] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'123));
    }, &host);
    orb->move(40, 30);
    host.show();
    const QImage painted = host.grab().toImage();
    EXPECT_FALSE(orb->testAttribute(Qt::WA_OpaquePaintEvent));

    clock.advance(0.042);
    EXPECT_TRUE(orb->testAttribute(Qt::WA_OpaquePaintEvent));
    const QImage kept = host.grab().toImage();
    EXPECT_LE(largestDifference(painted, kept), 3);
    // The ground is the backdrop's: the orb's corner holds its colour.
    EXPECT_EQ(kept.pixel(41, 31), painted.pixel(41, 31));

    // Something above the orb would be in a kept ground; it is drawn over
    // its parents again, as it was.
    auto* above = new QWidget(&host);
    above->setGeometry(0, 0, 60, 60);
    above->show();
    clock.advance(0.042);
    EXPECT_FALSE(orb->testAttribute(Qt::WA_OpaquePaintEvent));
    delete above;
    clock.advance(0.042);
    EXPECT_LE(largestDifference(painted, host.grab().toImage()), 3);
  }
}

TEST(AgentOrbWidget, FourStatusesScreenshots) {
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    testing::ManualAnimationClock clock;
    DeckBackdrop host;
    host.setPalette(paletteFor(scheme));
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(20);
    std::vector<AgentOrb*> orbs;
    for (auto status : {ready, acting, confirmationRequired, emergencyStopped}) {
      auto* orb = new AgentOrb(status, false, &clock, [] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'123));
      });
      row->addWidget(orb);
      orbs.push_back(orb);
    }
    host.show();
    EXPECT_EQ(clock.pendingCount(), 3u);  // the stopped orb stands still
    testing::saveScreenshot(host, scheme == ColorScheme::light ? "agent_orb_light" : "agent_orb_dark");
  }
}

}  // namespace
}  // namespace nurlo::ui
