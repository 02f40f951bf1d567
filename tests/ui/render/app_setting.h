// The setting the application's windows are drawn in on the offscreen
// platform, for the render program and the widget tests alike: one screen
// as large as the one the application's scenarios run it on, at 96 dots per
// inch and scale 1, with the application's own style, font and palette, the
// en_US locale and UTC.
#pragma once

#include "ui/design/deck_theme.h"

namespace nurlo::ui::scenes {

// The screen's size, the same as the application's scenarios under Xvfb.
inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 900;

// Before the QApplication is made: the platform and its screen.
void prepareAppSetting();
// Once it is made: the application's look in the scheme, the locale.
void finishAppSetting(ColorScheme scheme);

}  // namespace nurlo::ui::scenes
