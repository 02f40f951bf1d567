#pragma once

// What the widget benchmarks set before and after making their
// QApplication, so they draw as the application does: at one scale, in its
// style and font, on the offscreen platform unless told otherwise.

#include <QApplication>
#include <cstdlib>

#include "ui/design/text_style.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::bench {

// Before the QApplication: `platform` unless QT_QPA_PLATFORM says
// otherwise, or always when `forced`.
inline void choosePlatform(const char* platform = "offscreen", bool forced = false) {
  setenv("QT_QPA_PLATFORM", platform, forced ? 1 : 0);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("QT_SCALE_FACTOR", "1", 1);
}

// After it.
inline void styleAsTheApplication() {
  QApplication::setStyle("Fusion");
  QApplication::setFont(ui::toQFont(ui::FontSpec{ui::TextStyle::body}));
}

}  // namespace nurlo::bench
