#include "support/hidden_characters.h"

#include <fmt/format.h>

#include <algorithm>

#include "support/utf16_text.h"
#include "support/utf8_text.h"

namespace nurlo::HiddenCharacters {
namespace {

constexpr char32_t kJoiner = 0x200D;

bool presentationSelector(char32_t point) { return point == 0xFE0E || point == 0xFE0F; }

// Walks the text a character at a time and calls `visit(at, length,
// hidden)` for each; stops when it returns false.
template <typename Visit>
void walk(std::string_view text, Visit visit) {
  char32_t before = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = Utf8Text::characterLength(text, at);
    // An ill-formed byte reads as the replacement character it is repaired to.
    const char32_t point = length == 0 ? 0xFFFD : decode(text, at, length);
    if (length == 0) length = 1;
    const std::size_t next = at + length;
    bool hidden = false;
    // A carriage return is marked: drawn as a line's end, it is none to a
    // shell, which runs what it seems to set apart on a line of its own.
    if (point == '\t' || point == '\n') {
      hidden = false;
    } else if (controlOrDirection(point)) {
      hidden = true;
    } else if (invisible(point)) {
      const bool seen =
          (point == kJoiner && next < text.size() &&
           fusesEmoji(before, decode(text, next, std::max<std::size_t>(1, Utf8Text::characterLength(text, next))))) ||
          (presentationSelector(point) && before >= 0x80 && Utf16Text::isPictographic(before));
      hidden = !seen;
    }
    if (!visit(at, length, point, hidden)) return;
    before = point;
    at = next;
  }
}

}  // namespace

bool controlOrDirection(char32_t point) {
  if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return true;
  if (point == 0x2028 || point == 0x2029) return true;
  if (point == 0x061C || point == 0x200E || point == 0x200F) return true;
  if (point >= 0x202A && point <= 0x202E) return true;
  return point >= 0x2066 && point <= 0x2069;
}

bool invisible(char32_t point) {
  if (point < 0x80) return false;  // none in ASCII, and ICU stays unloaded for plain text
  if (point >= 0xFFF9 && point <= 0xFFFB) return true;
  return Utf16Text::isDefaultIgnorable(point);
}

bool fusesEmoji(char32_t before, char32_t after) {
  return before >= 0x80 && (Utf16Text::isPictographic(before) || Utf16Text::isEmojiModifier(before)) &&
         after >= 0x80 && Utf16Text::isPictographic(after);
}

char32_t decode(std::string_view text, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (length <= 1) return byte(0);
  char32_t point = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (byte(i) & 0x3F);
  return point;
}

std::string mark(char32_t point) { return fmt::format("\u27E8U+{:04X}\u27E9", static_cast<uint32_t>(point)); }

std::string marked(std::string_view text) {
  const std::string repaired = Utf8Text::isValid(text) ? std::string() : Utf8Text::repaired(text);
  const std::string_view whole = repaired.empty() ? text : std::string_view(repaired);
  std::string shown;
  shown.reserve(whole.size());
  walk(whole, [&](std::size_t at, std::size_t length, char32_t point, bool hidden) {
    if (hidden) shown += mark(point);
    else shown.append(whole, at, length);
    return true;
  });
  return shown;
}

std::optional<char32_t> first(std::string_view text) {
  std::optional<char32_t> found;
  walk(text, [&](std::size_t, std::size_t, char32_t point, bool hidden) {
    if (hidden) found = point;
    return !hidden;
  });
  return found;
}

}  // namespace nurlo::HiddenCharacters
