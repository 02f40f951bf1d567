/*
 * Turns a row gathered by a tree walk into one line of text, and holds the role lists that decide
 * what is listed and how its state is worded. describeElement joins the id, role and title, then
 * the state from stateDescription, then identifier, actions and a secure mark, leaving out the
 * parts that are empty. Only a non-toggle value is shortened; titles and identifiers go out whole.
 */
#include "accessibility/ax_element_info.h"

#include "support/character_breaks.h"
#include "support/utf16_text.h"

namespace nurlo {
namespace {

constexpr int32_t kValueLimit = 60;

// The first `limit` user-perceived characters followed by "…", or the text
// itself when it is not longer than that.
std::string truncated(const std::string& text, int32_t limit) {
  // No more characters than bytes: a short text needs no break iterator.
  if (text.size() <= static_cast<size_t>(limit)) return text;
  // Break positions count UTF-16 units, so the cut is made in that form and converted back;
  // cutting the UTF-8 bytes at such an offset could split a character.
  const std::u16string unicode = Utf16Text::fromUtf8(text);
  auto characters = CharacterBreaks::over(unicode);
  if (!characters) return text;
  int32_t count = 0;
  for (int32_t end = characters->next(); end != CharacterBreaks::kDone; end = characters->next()) {
    if (++count == limit) {
      // Reaching the limit does not yet mean there is more text: 60 characters come back whole, 61
      // become the first 60 and the ellipsis.
      if (characters->next() == CharacterBreaks::kDone) return text;
      return Utf16Text::toUtf8(std::u16string_view(unicode).substr(0, static_cast<size_t>(end))) + "\u2026";
    }
  }
  return text;
}

}  // namespace

const std::set<std::string, std::less<>>& interactiveRoles() {
  static const std::set<std::string, std::less<>> roles = {
      "AXButton",   "AXTextField",   "AXTextArea",    "AXSecureTextField", "AXMenuItem",
      "AXLink",     "AXCheckBox",    "AXPopUpButton", "AXRadioButton",     "AXComboBox",
      "AXSlider",   "AXMenuButton",  "AXTab"};
  return roles;
}

bool isToggleRole(std::string_view role) {
  return role == "AXCheckBox" || role == "AXRadioButton" || role == "AXMenuItemCheckbox" || role == "AXToggle" ||
         role == "AXSwitch";
}

std::string AXElementInfo::stateDescription() const {
  // The title may itself have been taken from AXValue, and then the same text would appear twice.
  if (!value || *value == title) return "";
  if (isToggleRole(role)) {
    if (*value == "0") return " checked=false";
    if (*value == "1") return " checked=true";
    if (*value == "2") return " checked=mixed";
    return " value=\"" + *value + "\"";
  }
  if (value->empty()) return "";
  return " value=\"" + truncated(*value, kValueLimit) + "\"";
}

std::string describeElement(const AXElementInfo& info) {
  std::string line = std::to_string(info.id) + ": " + info.role;
  if (!info.title.empty()) line += " \"" + info.title + "\"";
  line += info.stateDescription();
  if (!info.identifier.empty()) line += " identifier=" + info.identifier;
  if (!info.actions.empty()) {
    line += " actions=[";
    for (std::size_t i = 0; i < info.actions.size(); ++i) line += (i ? "," : "") + info.actions[i];
    line += "]";
  }
  if (info.role == "AXSecureTextField") line += " [secure]";
  return line;
}

}  // namespace nurlo
