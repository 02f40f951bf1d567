// The one main of the widget tests: a single QApplication in the setting
// the render program draws the application's windows in (the offscreen
// platform with the application's screen size, scale, style, font and light
// palette, a fixed locale and time zone), so every machine lays out and
// draws alike.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/render/app_setting.h"

int main(int argc, char** argv) {
  nurlo::ui::scenes::prepareAppSetting();
  ::testing::InitGoogleTest(&argc, argv);

  QApplication app(argc, argv);
  nurlo::ui::scenes::finishAppSetting(nurlo::ui::ColorScheme::light);
  return RUN_ALL_TESTS();
}
