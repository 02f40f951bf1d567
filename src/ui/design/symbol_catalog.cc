/*
 * Maps symbol names to icon font code points and to the words a screen reader says. One constant
 * table serves the lookups, so a name gains its glyph and its spoken form together. Lookups
 * compare the exact name and answer an unknown one with an empty result instead of an error.
 */
#include "ui/design/symbol_catalog.h"

#include <array>
#include <utility>

#include "support/utf8_text.h"

namespace nurlo::ui::SymbolCatalog {

namespace {

// The glyphs listed lie in Unicode's private use area and mean nothing outside the icon font,
// which is why each entry carries its own spoken words.
struct Entry {
  std::string_view name;
  char32_t glyph;  // Material Icons code point
  std::string_view spoken;  // what a screen reader says for it
};

// Names are the keys and have to stay unique, since the lookups stop at the first match. Glyphs
// may repeat: 0xE002 serves both the filled and the plain warning triangle, spoken as "Warning"
// and "Error", so a glyph can't be traced back to one name.
constexpr std::array kEntries{
    // confirmation card, permission row
    Entry{"terminal", 0xEB8E, "Terminal"},
    Entry{"folder", 0xE2C7, "Folder"},
    Entry{"checkmark", 0xE5CA, "Yes"},
    Entry{"xmark", 0xE5CD, "No"},
    Entry{"checkmark.circle.fill", 0xE86C, "Done"},
    Entry{"person.crop.circle", 0xE853, "Account"},
    Entry{"rectangle.inset.filled", 0xE30C, "Screen"},
    Entry{"mic", 0xE029, "Microphone"},
    // title row and tab bar
    Entry{"personalhotspot", 0xE1E2, "Clients"},
    Entry{"questionmark.circle", 0xE8FD, "Help"},
    Entry{"gearshape", 0xE8B8, "Settings"},
    Entry{"ellipsis", 0xE5D3, "More"},
    Entry{"bolt.horizontal.circle", 0xE932, "Live"},
    Entry{"waveform.path.ecg", 0xEAA2, "Activity"},
    Entry{"arrow.triangle.branch", 0xE0B6, "Flows"},
    Entry{"checkmark.shield", 0xE8E8, "Access"},
    Entry{"slider.horizontal.3", 0xE429, "Tools"},
    // access screen
    Entry{"desktopcomputer", 0xE30B, "Mac"},
    Entry{"chevron.right", 0xE5CC, "Then"},
    Entry{"checkmark.shield.fill", 0xE8E8, "Protected by Nurlo"},
    Entry{"square.grid.2x2", 0xE5C3, "Apps"},
    Entry{"lock", 0xE897, "Locked"},
    Entry{"lock.shield.fill", 0xE32A, "Protected"},
    // live and tools tabs
    Entry{"play.fill", 0xE037, "Start"},
    Entry{"pause.fill", 0xE034, "Pause"},
    Entry{"exclamationmark.triangle.fill", 0xE002, "Warning"},
    Entry{"camera.viewfinder", 0xE3B5, "Screenshot"},
    Entry{"computermouse", 0xE323, "Mouse"},
    // agent states and activity kinds of the shared models
    Entry{"xmark.circle", 0xE888, "Failed"},
    Entry{"checkmark.circle", 0xE92D, "Verified"},
    Entry{"eye", 0xE8F4, "Observed"},
    Entry{"cursorarrow.rays", 0xE762, "Action"},
    Entry{"cursorarrow.motionlines", 0xE323, "Pointer action"},
    Entry{"clock", 0xE8B5, "Waiting"},
    Entry{"pause.circle", 0xE036, "Paused"},
    Entry{"exclamationmark.triangle", 0xE002, "Error"},
    Entry{"lock.slash", 0xE641, "Denied"},
    Entry{"arrow.triangle.2.circlepath", 0xE627, "Restart"},
    Entry{"stop.fill", 0xE047, "Stop"},
    Entry{"person.crop.circle.badge.checkmark", 0xE174, "Confirmed by you"},
    // flows list and step cards
    Entry{"circle", 0xE836, "Not chosen"},
    Entry{"chevron.up", 0xE5CE, "Hide details"},
    Entry{"chevron.down", 0xE5CF, "Edit this step"},
    Entry{"arrow.up", 0xE5D8, "Move up"},
    Entry{"arrow.down", 0xE5DB, "Move down"},
    Entry{"trash", 0xE872, "Delete"},
};

}  // namespace

// None for an unknown name lets the caller tell a missing symbol from a real code point.
std::optional<char32_t> glyph(std::string_view name) {
  for (const auto& entry : kEntries) {
    if (entry.name == name) return entry.glyph;
  }
  return std::nullopt;
}

// The view points into the constant table, so it stays valid for the whole run.
std::string_view spokenName(std::string_view name) {
  for (const auto& entry : kEntries) {
    if (entry.name == name) return entry.spoken;
  }
  return {};
}

// An unknown name gives an empty string. A known one gives a single character, which takes three
// bytes in UTF-8: 0xE5CA is EE 97 8A.
std::string glyphText(std::string_view name) {
  std::string text;
  if (auto code = glyph(name)) Utf8Text::append(text, *code);
  return text;
}

// Builds a new list on each call, in table order.
std::vector<std::string_view> names() {
  std::vector<std::string_view> all;
  for (const auto& entry : kEntries) all.push_back(entry.name);
  return all;
}

}  // namespace nurlo::ui::SymbolCatalog
