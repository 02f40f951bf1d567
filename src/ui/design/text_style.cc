/*
 * Gives each text style its point size and default weight.
 */
#include "ui/design/text_style.h"

#include <utility>

namespace nurlo::ui {

double pointSize(TextStyle style) {
  switch (style) {
    case TextStyle::title: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline:
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::caption:
    case TextStyle::caption2: return 10;
  }
  std::unreachable();
}

FontWeight ownWeight(TextStyle style) {
  // Headline and body are both 13 points, so this weight is all that sets a plain headline apart
  // from body text.
  return style == TextStyle::headline ? FontWeight::semibold : FontWeight::regular;
}

}  // namespace nurlo::ui
