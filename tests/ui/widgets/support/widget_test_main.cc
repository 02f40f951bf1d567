// The one main of the widget tests: a single QApplication on the offscreen
// platform, at scale 1, with a fixed font, locale and time zone, so every
// machine lays out and draws alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <cstdlib>
#include <ctime>

#include "ui/design/text_style.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("QT_SCALE_FACTOR", "1", 1);
  setenv("QT_FONT_DPI", "96", 1);
  setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  tzset();
  ::testing::InitGoogleTest(&argc, argv);

  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication::setFont(nurlo::ui::toQFont(nurlo::ui::FontSpec{nurlo::ui::TextStyle::body}));
  QApplication::setPalette(nurlo::ui::paletteFor(nurlo::ui::ColorScheme::light));
  return RUN_ALL_TESTS();
}
