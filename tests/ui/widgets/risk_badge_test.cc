/*
 * Draws a high risk badge to a PNG and reads it back, so both the badge's properties and its
 * painted pixels are checked.
 */
#include "ui/widgets/risk_badge.h"

#include <gtest/gtest.h>

#include <QImage>

#include "ui/widgets/appearance.h"
#include "ui/widgets/support/screenshot.h"

namespace nurlo::ui {
namespace {

TEST(RiskBadgeWidget, HighIsRedUpperCaseAndNamedForAccessibility) {
  RiskBadge badge(kit::RiskLevel::high);
  EXPECT_EQ(badge.text(), "HIGH");
  EXPECT_EQ(badge.accessibleName(), "Risk: high");
  EXPECT_EQ(badge.tintColor(), QColor(0xFF, 0x3B, 0x30));

  const QImage image = QImage(testing::saveScreenshot(badge, "risk-badge-high"));
  ASSERT_FALSE(image.isNull());
  // Beside the word: red at opacity 0.13 over the light window colour #F3EEE6.
  const QColor ground = image.pixelColor(3, image.height() / 2);
  // The blend gives about 245, 215 and 206 for red, green and blue; a tolerance of 3 absorbs
  // rounding in the painting.
  EXPECT_NEAR(ground.red(), 0.87 * 0xF3 + 0.13 * 0xFF, 3);
  EXPECT_NEAR(ground.green(), 0.87 * 0xEE + 0.13 * 0x3B, 3);
  EXPECT_NEAR(ground.blue(), 0.87 * 0xE6 + 0.13 * 0x30, 3);
}

}  // namespace
}  // namespace nurlo::ui
