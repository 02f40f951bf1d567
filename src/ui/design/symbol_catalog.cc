#include "ui/design/symbol_catalog.h"

#include <array>
#include <utility>

#include "support/utf8_text.h"

namespace nurlo::ui::SymbolCatalog {

namespace {

struct Entry {
  std::string_view name;
  char32_t glyph;  // Material Icons code point
};

constexpr std::array kEntries{
    // confirmation card, permission row
    Entry{"terminal", 0xEB8E},
    Entry{"folder", 0xE2C7},
    Entry{"checkmark", 0xE5CA},
    Entry{"xmark", 0xE5CD},
    Entry{"checkmark.circle.fill", 0xE86C},
    Entry{"person.crop.circle", 0xE853},
    Entry{"rectangle.inset.filled", 0xE30C},
    Entry{"mic", 0xE029},
    // title row and tab bar
    Entry{"personalhotspot", 0xE1E2},
    Entry{"questionmark.circle", 0xE8FD},
    Entry{"gearshape", 0xE8B8},
    Entry{"ellipsis", 0xE5D3},
    Entry{"bolt.horizontal.circle", 0xE932},
    Entry{"waveform.path.ecg", 0xEAA2},
    Entry{"arrow.triangle.branch", 0xE0B6},
    Entry{"checkmark.shield", 0xE8E8},
    Entry{"slider.horizontal.3", 0xE429},
    // access screen
    Entry{"desktopcomputer", 0xE30B},
    Entry{"chevron.right", 0xE5CC},
    Entry{"checkmark.shield.fill", 0xE8E8},
    Entry{"square.grid.2x2", 0xE5C3},
    Entry{"lock", 0xE897},
    Entry{"lock.shield.fill", 0xE32A},
    // live and tools tabs
    Entry{"play.fill", 0xE037},
    Entry{"pause.fill", 0xE034},
    Entry{"exclamationmark.triangle.fill", 0xE002},
    Entry{"camera.viewfinder", 0xE3B5},
    Entry{"computermouse", 0xE323},
    // agent states and activity kinds of the shared models
    Entry{"xmark.circle", 0xE888},
    Entry{"checkmark.circle", 0xE92D},
    Entry{"eye", 0xE8F4},
    Entry{"cursorarrow.rays", 0xE762},
    Entry{"cursorarrow.motionlines", 0xE323},
    Entry{"clock", 0xE8B5},
    Entry{"pause.circle", 0xE036},
    Entry{"exclamationmark.triangle", 0xE002},
    Entry{"lock.slash", 0xE641},
    Entry{"arrow.triangle.2.circlepath", 0xE627},
    Entry{"stop.fill", 0xE047},
    Entry{"person.crop.circle.badge.checkmark", 0xE174},
    // flows list and step cards
    Entry{"circle", 0xE836},
    Entry{"chevron.up", 0xE5CE},
    Entry{"chevron.down", 0xE5CF},
    Entry{"arrow.up", 0xE5D8},
    Entry{"arrow.down", 0xE5DB},
    Entry{"trash", 0xE872},
};

}  // namespace

std::optional<char32_t> glyph(std::string_view name) {
  for (const auto& entry : kEntries) {
    if (entry.name == name) return entry.glyph;
  }
  return std::nullopt;
}

std::string glyphText(std::string_view name) {
  std::string text;
  if (auto code = glyph(name)) Utf8Text::append(text, *code);
  return text;
}

std::vector<std::string_view> names() {
  std::vector<std::string_view> all;
  for (const auto& entry : kEntries) all.push_back(entry.name);
  return all;
}

}  // namespace nurlo::ui::SymbolCatalog
