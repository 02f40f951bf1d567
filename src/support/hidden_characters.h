// Characters a text view draws as nothing, or that turn the text around
// them: a client's name drops them, and a question about an action shows
// each as a mark, so that what a person reads is what the text holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nurlo::HiddenCharacters {

// Controls (C0, DEL, C1), the line and paragraph separators, and the
// characters that mark, embed, override or isolate a direction.
bool controlOrDirection(char32_t point);

// What a person cannot see: Unicode's default-ignorable code points (zero
// width characters and joiners, the soft hyphen, the byte-order mark, tags,
// the Hangul fillers, variation selectors), and the interlinear annotation
// marks, which Unicode leaves out of that set although text views show
// nothing for them either.
bool invisible(char32_t point);

// Whether a joiner between these two draws them as one emoji (a person at
// a laptop): then it is seen. `before` may be a skin tone.
bool fusesEmoji(char32_t before, char32_t after);

// The well-formed character of `length` bytes at `at`.
char32_t decode(std::string_view text, std::size_t at, std::size_t length);

// "⟨U+202E⟩": how a hidden character is shown.
std::string mark(char32_t point);

// The text with every hidden character shown as its mark: controls but the
// tab and the line ends, direction formatting, and what shows nothing, but
// a joiner that fuses two emoji and a presentation selector after an emoji
// (both are seen, as the picture they make). Ill-formed UTF-8 is repaired.
std::string marked(std::string_view text);

// The first character `marked` would mark in the text, if any.
std::optional<char32_t> first(std::string_view text);

}  // namespace nurlo::HiddenCharacters
