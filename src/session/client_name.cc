#include "session/client_name.h"

#include "support/utf16_text.h"
#include "support/utf8_text.h"

namespace nurlo::ClientName {
namespace {

// Decodes the well-formed character of `length` bytes at `at`.
char32_t decode(std::string_view text, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (length == 1) return byte(0);
  char32_t point = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (byte(i) & 0x3F);
  return point;
}

// Controls (C0, DEL, C1), the line and paragraph separators, and the
// characters that mark, embed, override or isolate a direction: shown in a
// question, any of them could make a name read as something it is not.
bool controlOrDirection(char32_t point) {
  if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return true;
  if (point == 0x2028 || point == 0x2029) return true;
  if (point == 0x061C || point == 0x200E || point == 0x200F) return true;
  if (point >= 0x202A && point <= 0x202E) return true;
  return point >= 0x2066 && point <= 0x2069;
}

// What a person cannot see: Unicode's default-ignorable code points (zero
// width characters and joiners, the soft hyphen, the byte-order mark, tags,
// the Hangul fillers), and the interlinear annotation marks, which Unicode
// leaves out of that set although text views show nothing for them either.
// Two names that differ only by these would look the same in a question.
bool invisible(char32_t point) {
  if (point < 0x80) return false;  // none in ASCII, and ICU stays unloaded for plain names
  if (point >= 0xFFF9 && point <= 0xFFFB) return true;
  return Utf16Text::isDefaultIgnorable(point);
}

constexpr char32_t kJoiner = 0x200D;

}  // namespace

std::string stored(std::string_view reported) {
  // A name of megabytes costs no more than one a little past the bound:
  // only its first bytes are looked at, cut where a character ends.
  std::string_view head = reported.substr(0, 64 * kLongest);
  if (head.size() < reported.size()) head = head.substr(0, Utf8Text::lengthWithoutPartialTail(head));
  const std::string text = Utf8Text::repaired(head);
  std::string kept;
  std::size_t characters = 0;
  // Whether the last character kept may take a joiner that fuses it with
  // the next emoji (a skin tone counts with its emoji).
  bool joinable = false;
  for (std::size_t at = 0; at < text.size() && characters < kLongest;) {
    std::size_t length = Utf8Text::characterLength(text, at);
    if (length == 0) length = 1;  // cannot happen once repaired; never loop
    const char32_t point = decode(text, at, length);
    const std::size_t next = at + length;
    // A joiner between two emoji draws them as one (a person at a laptop):
    // it is seen, so it stays; anywhere else it shows nothing and goes.
    const bool fusing = point == kJoiner && joinable && characters + 1 < kLongest && next < text.size() &&
                        Utf16Text::isPictographic(decode(text, next, Utf8Text::characterLength(text, next)));
    if (fusing || (!controlOrDirection(point) && !invisible(point))) {
      kept.append(text, at, length);
      ++characters;
      joinable = point >= 0x80 && (Utf16Text::isPictographic(point) || Utf16Text::isEmojiModifier(point));
    }
    at = next;
  }
  return kept;
}

}  // namespace nurlo::ClientName
