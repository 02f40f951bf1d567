// Maps the symbol names the dashboard uses ("terminal", "gearshape", …) to
// glyphs of the Material Icons font. Widgets keep the name as a property so
// tests and accessibility see which symbol is meant.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurlo::ui::SymbolCatalog {

inline constexpr std::string_view fontFamily = "Material Icons";
inline constexpr std::string_view fontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

std::optional<char32_t> glyph(std::string_view name);
// The glyph as UTF-8; empty for a name the catalog does not know.
std::string glyphText(std::string_view name);
std::vector<std::string_view> names();
// A word or two for what the symbol shows, for a screen reader: an image's
// name is never its glyph, a character of the font's private range.
// Empty for a name the catalog does not know.
std::string_view spokenName(std::string_view name);

}  // namespace nurlo::ui::SymbolCatalog
