#include "ui/design/surface_style.h"

#include <gtest/gtest.h>

namespace nurlo::ui {
namespace {

// No system here offers the glass material: surfaces take the translucent
// look and every deck button the bordered style, prominent or not.
TEST(SurfaceStyle, AlwaysTheEarlierLook) {
  EXPECT_EQ(currentSurfaceStyle(), SurfaceStyle::translucent);
  EXPECT_EQ(deckButtonStyle(true), DeckButtonStyle::bordered);
  EXPECT_EQ(deckButtonStyle(false), DeckButtonStyle::bordered);
}

}  // namespace
}  // namespace nurlo::ui
