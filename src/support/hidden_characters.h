// Characters a text view draws as nothing, or that turn the text around
// them: a client's name drops them, and a question about an action shows
// each as a mark, so that what a person reads is what the text holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/blank_runs.h"

namespace nurlo::HiddenCharacters {

// Controls (C0, DEL, C1), the line and paragraph separators, and the
// characters that mark, embed, override or isolate a direction.
bool controlOrDirection(char32_t point);

// What a person cannot see: Unicode's default-ignorable code points (zero
// width characters and joiners, the soft hyphen, the byte-order mark, tags,
// the Hangul fillers, variation selectors), and the interlinear annotation
// marks and the object replacement character, which Unicode leaves out of
// that set although text views show nothing for them either.
bool invisible(char32_t point);

// Whether a joiner between these two may draw them as one emoji (a person
// at a laptop). `before` may be a skin tone. `marked` sees it only inside a
// sequence ICU's emoji data lists.
bool fusesEmoji(char32_t before, char32_t after);

// "⟨U+202E⟩": how a hidden character is shown.
std::string mark(char32_t point);

// The text with every hidden character shown as its mark: controls but the
// tab and the line feed, direction formatting, an accent with nothing drawn
// under it, and what shows nothing, but
// what is seen as part of an emoji: a joiner inside a joined sequence ICU's
// emoji data lists (after the first one's presentation selector too; one
// between emoji no listed sequence fuses draws nothing), a presentation selector after
// an emoji, a keycap's selector and a subdivision flag's tags. A run of
// blanks that would push what follows out of sight, hidden characters
// between its parts included, is shown as one mark with its length
// (`BlankRuns`), and so is a run of more than eight characters that draw
// nothing and are no blanks: "⟨3,000 × U+3164⟩" when they are one
// character, "⟨300 hidden characters⟩" otherwise. Ill-formed UTF-8 is
// repaired.
std::string marked(std::string_view text);

// The first character `marked` shows as a mark of its own ("⟨U+202E⟩"),
// if any: one counted in a run's mark is not.
std::optional<char32_t> first(std::string_view text);

// The first run `marked` shows as one mark that counts it, if any, and
// whether it is a run of blanks or of characters that draw nothing.
struct Run {
  std::string mark;
  bool blanks = false;
  bool operator==(const Run&) const = default;
};
std::optional<Run> firstRun(std::string_view text);

// The length in bytes of a mark `marked` makes ("⟨U+202E⟩", "⟨1,500
// tabs⟩", "⟨3,000 × U+3164⟩") at the start of the text, or 0 when it
// starts with none.
std::size_t markLength(std::string_view text);

// The widest mark, in bytes: a run's count of 26 characters beside the
// widest point ("⟨18,446,744,073,709,551,615 × U+10FFFF⟩") is narrower than
// the widest run of blanks.
inline constexpr std::size_t kLongestMark =
    std::max<std::size_t>({3 + 8 + 3, 3 + 26 + 6 + 6 + 3, BlankRuns::kLongestMark});

}  // namespace nurlo::HiddenCharacters
