/*
 * Measures contrast and derives colours that reach a wanted ratio. Luminance feeds the ratio, the
 * ratio drives the search for a readable shade, and the field edge runs that search over the
 * grounds the deck's glass produces.
 */
#include "ui/design/contrast.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/design/system_color.h"

namespace nurlo::ui {

namespace {

// Undoes the sRGB transfer curve, because luminance is a weighted sum of linear light, not of
// stored components.
double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

Rgb mix(Rgb a, Rgb b, double amount) {
  return {a.red + (b.red - a.red) * amount, a.green + (b.green - a.green) * amount,
          a.blue + (b.blue - a.blue) * amount, 1};
}

// The glass's fill as the deck paints it.
double glassOpacity(const DeckTheme& theme) { return theme.isDark ? 0.55 : 0.62; }

}  // namespace

double relativeLuminance(Rgb color) {
  return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

double contrastRatio(Rgb a, Rgb b) {
  const double first = relativeLuminance(a);
  const double second = relativeLuminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

Rgb over(Rgb color, Rgb ground) { return mix(ground.withOpacity(1), color.withOpacity(1), color.opacity); }

// With no grounds the test holds at once and the opaque ink comes back.
Rgb readableOn(Rgb ink, std::span<const Rgb> grounds, double ratio) {
  auto reads = [&](Rgb candidate) {
    return std::ranges::all_of(grounds, [&](Rgb ground) { return contrastRatio(candidate, ground) >= ratio; });
  };
  double light = 0;
  for (Rgb ground : grounds) light += relativeLuminance(ground);
  // Around a luminance of 0.18 black and white read equally well: 0.23 / 0.05 is 4.6 and 1.05 /
  // 0.23 is about 4.57. The maximum avoids dividing by zero.
  const Rgb extreme = light / static_cast<double>(std::max<size_t>(grounds.size(), 1)) > 0.18 ? Rgb{0, 0, 0, 1}
                                                                                              : Rgb{1, 1, 1, 1};
  const Rgb start = ink.withOpacity(1);
  for (int step = 0; step <= 50; ++step) {
    const Rgb candidate = mix(start, extreme, step / 50.0);
    if (reads(candidate)) return candidate;
  }
  // Even the extreme fell short on some ground, so a caller can't take the ratio as guaranteed.
  return extreme;
}

Grounds deckGrounds(const DeckTheme& theme, int layers) {
  Grounds grounds{theme.windowTop, theme.windowBottom};
  const Rgb glass = theme.panel.withOpacity(glassOpacity(theme));
  for (int i = 0; i < layers; ++i) {
    // Each pass paints on the previous result: in light appearance two layers leave 0.38 × 0.38,
    // about 14 percent, of the backdrop.
    grounds.top = over(glass, grounds.top);
    grounds.bottom = over(glass, grounds.bottom);
  }
  return grounds;
}

Rgb fieldEdgeColor(const DeckTheme& theme) {
  std::vector<Rgb> grounds{theme.card};
  for (int layers = 0; layers <= 2; ++layers) {
    const Grounds deck = deckGrounds(theme, layers);
    grounds.push_back(deck.top);
    grounds.push_back(deck.bottom);
  }
  return readableOn(theme.cardStroke, grounds, kMarkContrast);
}

Rgb focusRingColor(const DeckTheme& theme) { return systemColor(SystemColor::accent, theme.isDark); }

}  // namespace nurlo::ui
