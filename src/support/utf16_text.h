// UTF-16 text and what ICU's common library does with it (case mapping,
// normalisation, character properties), through the table that loads ICU on
// first use. Offsets are in UTF-16 code units, as ICU's are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nurlo::Utf16Text {

// Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed part.
std::u16string fromUtf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);

// Case mapping of the root locale (no language's special rules).
std::u16string lowercased(std::u16string_view text);
std::u16string uppercased(std::u16string_view text);
std::u16string caseFolded(std::u16string_view text);
// Equal once both are case folded.
bool equalIgnoringCase(std::u16string_view a, std::u16string_view b);

enum class Form { composed, decomposed };
// NFC or NFD; nothing when the normalisation data is missing.
std::optional<std::u16string> normalized(std::u16string_view text, Form form);

// The code point at `index` (either half of a pair reads as the pair, a lone
// surrogate as itself), or U+FFFF when the index is outside the text.
char32_t codePointAt(std::u16string_view text, int32_t index);
// `index` moved by `delta` code points, kept within the text.
int32_t moveIndex(std::u16string_view text, int32_t index, int32_t delta);
int32_t codePointCount(std::u16string_view text);
int32_t length(std::u16string_view text);

// The general category (a UCharCategory value) and its mask bit, as
// U_GET_GC_MASK gives it.
int8_t category(char32_t c);
uint32_t categoryMask(char32_t c);
bool isWhiteSpace(char32_t c);
// The code point's simple case folding (one code point for one), as patterns
// matched ignoring case compare characters of a set.
char32_t simpleFolded(char32_t c);
bool isAlphabetic(char32_t c);
// Grapheme_Extend: marks and joiners that belong to the character before.
bool isGraphemeExtend(char32_t c);
bool isUppercase(char32_t c);
// Unicode's Default_Ignorable_Code_Point: shown as nothing where a font has
// no glyph for it (zero-width characters, joiners, tags, fillers).
bool isDefaultIgnorable(char32_t c);
// Extended_Pictographic: the emoji and symbols a joiner may fuse into one.
bool isPictographic(char32_t c);
// Emoji_Modifier: the skin tones that follow an emoji.
bool isEmojiModifier(char32_t c);
// Emoji_Keycap_Sequence: a digit, "#" or "*", the emoji presentation
// selector and the enclosing keycap, drawn as one key.
bool isEmojiKeycapSequence(std::u16string_view sequence);
// RGI_Emoji_Tag_Sequence: an emoji and the tag characters that name a
// region (a subdivision's flag), drawn as one picture.
bool isEmojiTagSequence(std::u16string_view sequence);
// RGI_Emoji_ZWJ_Sequence: emoji joined into one picture (a person at a
// laptop, a rainbow flag).
bool isEmojiJoinedSequence(std::u16string_view sequence);

}  // namespace nurlo::Utf16Text
