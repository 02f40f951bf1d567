// Byte-level UTF-8 helpers for text that comes from outside (child process
// output): make it valid without losing the good parts, and cut it without
// splitting a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nurlo::Utf8Text {

// The bytes with every ill-formed sequence replaced by U+FFFD (one per
// maximal ill-formed subpart, as Unicode recommends).
std::string repaired(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 throughout.
bool isValid(std::string_view bytes);

// The length of the well-formed character that starts at `at`, or 0 when
// the bytes there are ill-formed.
std::size_t characterLength(std::string_view bytes, std::size_t at);

// The code point of the well-formed character of `length` bytes at `at`.
char32_t codePoint(std::string_view bytes, std::size_t at, std::size_t length);

// The length of the bytes without a multi-byte character left incomplete at
// their end (what remains after cutting a text at a byte count).
std::size_t lengthWithoutPartialTail(std::string_view bytes);

// Appends one code point; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append(std::string& out, char32_t codePoint);

// UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view units);

}  // namespace nurlo::Utf8Text
