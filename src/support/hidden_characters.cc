#include "support/hidden_characters.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <utility>
#include <vector>

#include "support/number_text.h"
#include "support/utf16_text.h"
#include "support/utf8_text.h"

namespace nurlo::HiddenCharacters {
namespace {

constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kEmojiSelector = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;
constexpr char32_t kFirstTag = 0xE0020;
constexpr char32_t kCancelTag = 0xE007F;
// Stands for an object a document lays out in its place: a text view draws
// nothing for it.
constexpr char32_t kObjectReplacement = 0xFFFC;
// Tags a flag's sequence is looked for in: Unicode's names of regions are
// far shorter, and a longer run is no flag.
constexpr std::size_t kMostTags = 32;
// Emoji after the first that a joined sequence is looked for in: Unicode's
// longest join four (a family, a kiss).
constexpr std::size_t kMostJoined = 3;
// Bytes of an emoji, its selector and its skin tone.
constexpr std::size_t kLongestEmoji = 4 + 3 + 4;
constexpr std::string_view kPointMark = "\u27E8U+";
constexpr std::string_view kClose = "\u27E9";
// Between a run's count and the character it repeats: "⟨3,000 × U+3164⟩".
constexpr std::string_view kTimes = " \u00D7 U+";
// Marks of characters that draw nothing, one after another, that are kept
// one by one: together as wide as the blanks a line keeps (64 columns).
// A longer run would push what follows out of sight as blanks do, and
// shows as one mark that counts it.
constexpr std::size_t kMostMarksInARow = 8;

bool presentationSelector(char32_t point) { return point == 0xFE0E || point == kEmojiSelector; }
bool pictographic(char32_t point) { return point >= 0x80 && Utf16Text::isPictographic(point); }
bool tag(char32_t point) { return point >= kFirstTag && point <= kCancelTag; }
// An accent or other mark drawn on the character before it: with nothing
// drawn there (the text's start, a blank, a hidden character) it is a speck.
bool combining(char32_t point) {
  return point >= 0x300 && (Utf16Text::categoryMask(point) & U_GC_MN_MASK) != 0;
}

struct Character {
  char32_t point = 0;
  std::size_t length = 0;
};

// The character at `at`, none past the end. An ill-formed byte reads as the
// replacement character it is repaired to.
Character characterAt(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  const std::size_t length = Utf8Text::characterLength(text, at);
  if (length == 0) return {0xFFFD, 1};
  return {Utf8Text::codePoint(text, at, length), length};
}

// Where the tags after the emoji at `at` end when the two are a
// subdivision's flag, which draws them as one picture; `at` otherwise.
std::size_t flagEnd(std::string_view text, std::size_t at, std::size_t emojiLength) {
  std::size_t end = at + emojiLength;
  for (std::size_t tags = 0; tags < kMostTags; ++tags) {
    const Character next = characterAt(text, end);
    if (!tag(next.point)) return at;
    end += next.length;
    if (next.point == kCancelTag) {
      return Utf16Text::isEmojiTagSequence(Utf16Text::fromUtf8(text.substr(at, end - at))) ? end : at;
    }
  }
  return at;
}

// Where the stretch of blanks that starts at `at` ends: past the blanks and
// the characters that draw nothing between them, up to its last blank.
// None of those is seen as part of an emoji, or has a character under it,
// with a blank before it.
std::size_t stretchEnd(std::string_view text, std::size_t at) {
  std::size_t end = at;
  for (std::size_t next = at; next < text.size();) {
    const Character here = characterAt(text, next);
    if (BlankRuns::blank(here.point)) end = next + here.length;
    else if (!controlOrDirection(here.point) && !invisible(here.point) && !combining(here.point)) break;
    next += here.length;
  }
  return end;
}

// Whether the character draws nothing after one that was marked: with
// nothing drawn before it, no emoji or letter makes it part of a picture.
bool drawsNothing(char32_t point) {
  return !BlankRuns::blank(point) && (controlOrDirection(point) || invisible(point) || combining(point));
}

// A run of more than `kMostMarksInARow` characters that draw nothing, none
// a blank, from `at` (whose character is marked) up to `end` at most.
struct HiddenRun {
  std::size_t length = 0;
  std::size_t count = 0;
  char32_t last = 0;
  bool one = true;  // every character the same
};

std::optional<HiddenRun> hiddenRun(std::string_view text, std::size_t at, std::size_t end) {
  HiddenRun run;
  const char32_t first = characterAt(text, at).point;
  for (std::size_t next = at; next < end;) {
    const Character here = characterAt(text, next);
    if (next > at && !drawsNothing(here.point)) break;
    run.one = run.one && here.point == first;
    run.last = here.point;
    ++run.count;
    next += here.length;
    run.length = next - at;
  }
  if (run.count <= kMostMarksInARow) return std::nullopt;
  return run;
}

std::string runMark(const HiddenRun& run, char32_t first) {
  if (run.one) {
    return fmt::format("\u27E8{} \u00D7 U+{:04X}\u27E9", NumberText::grouped(run.count), static_cast<uint32_t>(first));
  }
  return "\u27E8" + NumberText::grouped(run.count) + " hidden characters\u27E9";
}

// Where the longest joined emoji sequence that starts at `start` and holds
// the joiner at `joiner` ends, or 0 when none does: only such a sequence
// draws as one picture, and a joiner anywhere else draws nothing.
std::size_t joinedEnd(std::string_view text, std::size_t start, std::size_t joiner) {
  // The sequence in UTF-16 as ICU reads it, and where each emoji after a
  // joiner ends, in bytes and in units.
  std::array<char16_t, 64> units{};
  std::size_t count = 0;
  auto add = [&](char32_t point) {
    if (point >= 0x10000) {
      units[count++] = static_cast<char16_t>(0xD7C0 + (point >> 10));
      units[count++] = static_cast<char16_t>(0xDC00 | (point & 0x3FF));
    } else {
      units[count++] = static_cast<char16_t>(point);
    }
  };
  // The first emoji with its selector and skin tone: a few characters.
  if (joiner - start > kLongestEmoji) return 0;
  for (std::size_t at = start; at < joiner;) {
    const Character here = characterAt(text, at);
    add(here.point);
    at += here.length;
  }
  std::array<std::pair<std::size_t, std::size_t>, kMostJoined> ends{};
  std::size_t joined = 0;
  for (std::size_t at = joiner; joined < kMostJoined;) {
    if (characterAt(text, at).point != kJoiner) break;
    const Character emoji = characterAt(text, at + characterAt(text, at).length);
    if (!pictographic(emoji.point)) break;
    add(kJoiner);
    add(emoji.point);
    at += characterAt(text, at).length + emoji.length;
    if (const Character selector = characterAt(text, at); selector.point == kEmojiSelector) {
      add(selector.point);
      at += selector.length;
    }
    if (const Character tone = characterAt(text, at); tone.point >= 0x80 && Utf16Text::isEmojiModifier(tone.point)) {
      add(tone.point);
      at += tone.length;
    }
    ends[joined++] = {at, count};
  }
  for (std::size_t i = joined; i-- > 0;) {
    if (Utf16Text::isEmojiJoinedSequence(std::u16string_view(units.data(), ends[i].second))) return ends[i].first;
  }
  return 0;
}

// One place of the text as `marked` shows it: a character, hidden or seen,
// or a run shown as the mark `run`: of blanks, or of characters that draw
// nothing.
struct Piece {
  std::size_t at;
  std::size_t length;
  char32_t point;
  bool hidden;
  std::string_view run;
  bool blanks = false;
};

// Walks the text a piece at a time and calls `visit(piece)` for each; stops
// when it returns false.
template <typename Visit>
void walk(std::string_view text, Visit visit) {
  char32_t before = 0;
  // What a joiner after it fuses with the next emoji: the character before,
  // or the emoji before its presentation selector.
  char32_t base = 0;
  // A flag's tags, up to here, are seen as its picture.
  std::size_t flagTagsEnd = 0;
  // Where the last emoji seen starts, and where the joined sequence its
  // joiners are seen in ends.
  std::size_t emojiAt = 0;
  std::size_t joinedThrough = 0;
  // Whether the character before was marked: an accent on it draws on no
  // character the text holds.
  bool beforeHidden = false;
  std::string runShown;
  // Visits a long run of what draws nothing, from `at` up to `end` at most,
  // as one mark; false when none starts there. `stopped` tells whether
  // `visit` asked to stop.
  auto foldedRun = [&](std::size_t& at, std::size_t end, bool& stopped) {
    const auto run = hiddenRun(text, at, end);
    if (!run) return false;
    const char32_t point = characterAt(text, at).point;
    runShown = runMark(*run, point);
    stopped = !visit(Piece{at, run->length, point, true, runShown});
    at += run->length;
    before = base = run->last;
    beforeHidden = true;
    return true;
  };
  // Blanks shown as they are: only a carriage return among them is marked,
  // as a shell ends no line there, and the hidden characters between them.
  auto blanks = [&](std::size_t& at, std::size_t end) {
    while (at < end) {
      const Character blank = characterAt(text, at);
      const bool hidden = blank.point == '\r' || !BlankRuns::blank(blank.point);
      bool stopped = false;
      if (hidden && blank.point != '\r' && foldedRun(at, end, stopped)) {
        if (stopped) return false;
        continue;
      }
      if (!visit(Piece{at, blank.length, blank.point, hidden, {}})) return false;
      at += blank.length;
    }
    return true;
  };
  for (std::size_t at = 0; at < text.size();) {
    const Character here = characterAt(text, at);
    if (BlankRuns::blank(here.point)) {
      const std::size_t end = stretchEnd(text, at);
      if (end - at < BlankRuns::kShortestShown || BlankRuns::keptWhole(text.substr(at, end - at))) {
        if (!blanks(at, end)) return;
      } else {
        for (const BlankRuns::Piece& piece : BlankRuns::pieces(text.substr(at, end - at))) {
          if (piece.mark.empty()) {
            if (!blanks(at, at + piece.length)) return;
            continue;
          }
          // A mark that counts hidden characters stands for the first.
          const std::size_t hiddenAt = BlankRuns::runEnd(text, at);
          const bool holdsHidden = hiddenAt < at + piece.length;
          if (!visit(Piece{at, piece.length, holdsHidden ? characterAt(text, hiddenAt).point : 0, holdsHidden,
                           piece.mark, true})) {
            return;
          }
          at += piece.length;
        }
      }
      before = base = ' ';
      beforeHidden = false;
      continue;
    }
    const char32_t point = here.point;
    bool hidden = false;
    if (at < flagTagsEnd) {
      hidden = false;
    } else if (controlOrDirection(point)) {
      hidden = true;
    } else if (invisible(point)) {
      const char32_t next = characterAt(text, at + here.length).point;
      if (point == kJoiner) {
        if (at >= joinedThrough && fusesEmoji(base, next)) joinedThrough = joinedEnd(text, emojiAt, at);
        hidden = at >= joinedThrough;
      } else if (presentationSelector(point)) {
        const bool keycap = point == kEmojiSelector && next == kKeycap && before < 0x80 &&
                            Utf16Text::isEmojiKeycapSequence(std::u16string{
                                static_cast<char16_t>(before), char16_t{kEmojiSelector}, char16_t{kKeycap}});
        hidden = !pictographic(before) && !keycap;
      } else {
        hidden = true;
      }
    } else if (combining(point) && (before == 0 || BlankRuns::blank(before) || beforeHidden)) {
      hidden = true;
    } else if (tag(characterAt(text, at + here.length).point) && pictographic(point)) {
      flagTagsEnd = flagEnd(text, at, here.length);
    }
    if (hidden) {
      bool stopped = false;
      if (foldedRun(at, text.size(), stopped)) {
        if (stopped) return;
        continue;
      }
    }
    if (!visit(Piece{at, here.length, point, hidden, {}})) return;
    if (pictographic(point) && at >= joinedThrough) emojiAt = at;
    beforeHidden = hidden;
    base = presentationSelector(point) && !hidden ? before : point;
    before = point;
    at += here.length;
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
  if (point >= 0xFFF9 && point <= kObjectReplacement) return true;
  return Utf16Text::isDefaultIgnorable(point);
}

bool fusesEmoji(char32_t before, char32_t after) {
  return before >= 0x80 && (Utf16Text::isPictographic(before) || Utf16Text::isEmojiModifier(before)) &&
         pictographic(after);
}

std::string mark(char32_t point) { return fmt::format("\u27E8U+{:04X}\u27E9", static_cast<uint32_t>(point)); }

std::string marked(std::string_view text) {
  const std::string repaired = Utf8Text::isValid(text) ? std::string() : Utf8Text::repaired(text);
  const std::string_view whole = repaired.empty() ? text : std::string_view(repaired);
  std::string shown;
  shown.reserve(whole.size());
  walk(whole, [&](const Piece& piece) {
    if (!piece.run.empty()) shown += piece.run;
    else if (piece.hidden) shown += mark(piece.point);
    else shown.append(whole, piece.at, piece.length);
    return true;
  });
  return shown;
}

std::optional<char32_t> first(std::string_view text) {
  std::optional<char32_t> found;
  walk(text, [&](const Piece& piece) {
    if (piece.hidden && piece.run.empty()) found = piece.point;
    return !found;
  });
  return found;
}

std::optional<Run> firstRun(std::string_view text) {
  std::optional<Run> found;
  walk(text, [&](const Piece& piece) {
    if (!piece.run.empty()) found = Run{std::string(piece.run), piece.blanks};
    return !found;
  });
  return found;
}

namespace {

// The length of a code point as `mark` writes it after "U+", and its
// closing bracket, at the start of the text; 0 when there is none.
std::size_t pointLength(std::string_view text) {
  // Four to six digits.
  std::size_t digits = 0;
  char32_t point = 0;
  for (; digits < 6 && digits < text.size(); ++digits) {
    const char digit = text[digits];
    if (digit >= '0' && digit <= '9') point = point * 16 + static_cast<char32_t>(digit - '0');
    else if (digit >= 'A' && digit <= 'F') point = point * 16 + static_cast<char32_t>(digit - 'A' + 10);
    else break;
  }
  if (digits < 4 || point > 0x10FFFF || !text.substr(digits).starts_with(kClose)) return 0;
  return digits + kClose.size();
}

}  // namespace

std::size_t markLength(std::string_view text) {
  if (const std::size_t run = BlankRuns::markLength(text)) return run;
  if (text.starts_with(kPointMark)) {
    const std::size_t point = pointLength(text.substr(kPointMark.size()));
    return point == 0 ? 0 : kPointMark.size() + point;
  }
  // A run of one character: a count in groups of three, then its point.
  constexpr std::string_view kOpen = "\u27E8";
  if (!text.starts_with(kOpen)) return 0;
  std::size_t at = kOpen.size();
  const std::size_t digitsStart = at;
  while (at < text.size() && at - digitsStart < 26 &&
         ((text[at] >= '0' && text[at] <= '9') || (at > digitsStart && text[at] == ','))) {
    ++at;
  }
  if (at == digitsStart || !text.substr(at).starts_with(kTimes)) return 0;
  at += kTimes.size();
  const std::size_t point = pointLength(text.substr(at));
  return point == 0 ? 0 : at + point;
}

}  // namespace nurlo::HiddenCharacters
