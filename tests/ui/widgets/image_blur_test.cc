// The CPU blur: it spreads a shape without tinting it, keeps its weight and
// fades into transparency at the edges.
#include "ui/widgets/image_blur.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace nurlo::ui {
namespace {

QImage squareImage(QColor color) {
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.fillRect(QRect(24, 24, 16, 16), color);
  return image;
}

int64_t totalAlpha(const QImage& image) {
  int64_t sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y));
  return sum;
}

TEST(ImageBlur, SpreadsAShapeKeepingItsColourAndWeight) {
  QImage image = squareImage(QColor(255, 128, 0));
  const int64_t before = totalAlpha(image);
  blurImage(image, 4);
  EXPECT_NEAR(static_cast<double>(totalAlpha(image)), static_cast<double>(before), before * 0.01);
  EXPECT_GT(qAlpha(image.pixel(32, 32)), 200);     // the middle stays solid
  EXPECT_GT(qAlpha(image.pixel(20, 32)), 0);       // spread past the edge
  EXPECT_LT(qAlpha(image.pixel(24, 32)), 255);     // the edge softened
  EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);         // far corners untouched
  const QColor middle = image.pixelColor(26, 32);  // unpremultiplied
  EXPECT_EQ(middle.red(), 255);  // no channel bleeds into another
  EXPECT_NEAR(middle.green(), 128, 2);
  EXPECT_EQ(middle.blue(), 0);
}

TEST(ImageBlur, TinyRadiusLeavesTheImageAlone) {
  QImage image = squareImage(Qt::white);
  const QImage before = image;
  blurImage(image, 0.3);
  EXPECT_EQ(image, before);
}

}  // namespace
}  // namespace nurlo::ui
