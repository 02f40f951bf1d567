// The text styles of the dashboard and the font tokens built from them. A
// style is a size in points and a weight of its own; a token may override the
// weight or ask for the monospaced design.
#pragma once

#include <optional>
#include <string_view>

namespace nurlo::ui {

enum class TextStyle { title, title2, title3, headline, body, callout, caption, caption2 };
enum class FontWeight { regular, medium, semibold, bold };

// The families are installed with the build's fonts, so every machine lays
// text out alike.
inline constexpr std::string_view textFamily = "DejaVu Sans";
inline constexpr std::string_view monospacedFamily = "DejaVu Sans Mono";

double pointSize(TextStyle style);
FontWeight ownWeight(TextStyle style);

struct FontSpec {
  TextStyle style = TextStyle::body;
  std::optional<FontWeight> weight;  // none: the style's own
  bool monospaced = false;

  double pointSize() const { return ui::pointSize(style); }
  FontWeight resolvedWeight() const { return weight.value_or(ownWeight(style)); }
  bool operator==(const FontSpec&) const = default;
};

namespace Font {
inline constexpr FontSpec screenHero{TextStyle::title, FontWeight::semibold};
inline constexpr FontSpec stepTitle{TextStyle::title2, FontWeight::semibold};
inline constexpr FontSpec cardTitle{TextStyle::headline};
inline constexpr FontSpec rowTitle{TextStyle::body, FontWeight::medium};
inline constexpr FontSpec secondaryDetail{TextStyle::callout};
inline constexpr FontSpec badge{TextStyle::caption2, FontWeight::bold};
inline constexpr FontSpec code{TextStyle::callout, std::nullopt, true};
}  // namespace Font

}  // namespace nurlo::ui
