/*
 * Checks, repairs and converts UTF-8 by plain byte arithmetic. Repair, validation and length
 * lookup share one scanner, which returns either the length of a good sequence or the number of
 * bytes to skip, so they agree on what is well formed. Decoding and cutting go by lead and
 * continuation bits alone and don't detect every bad sequence. The UTF-16 conversion joins pairs
 * itself and leaves unpaired surrogates for the encoder to replace.
 */
#include "support/utf8_text.h"

namespace nurlo::Utf8Text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence at `at`, or 0 with `consumed` set to
// the length of the maximal ill-formed subpart to replace.
std::size_t wellFormedLength(std::string_view bytes, std::size_t at, std::size_t& consumed) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF are continuation bytes, so
  // none of them may lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // With a second byte below A0 the value would be under U+0800 and belong in two bytes or
    // fewer.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // Below 90 the value would fit in three bytes; after F4, anything above 8F would pass
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) {
      consumed = i;
      return 0;
    }
    unsigned char next = byte(at + i);
    bool ok = i == 1 ? (next >= low && next <= high) : isContinuation(next);
    if (!ok) {
      // The byte that broke the sequence isn't counted, so the caller looks at it again as a
      // possible lead: E2 82 41 becomes one U+FFFD and then "A".
      consumed = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string repaired(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t consumed = 0;
    std::size_t length = wellFormedLength(bytes, at, consumed);
    if (length > 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append(kReplacement);
      at += consumed;
    }
  }
  return text;
}

// `at` must lie inside the bytes, because the scanner reads the lead byte before it checks any
// bound.
std::size_t characterLength(std::string_view bytes, std::size_t at) {
  std::size_t consumed = 0;
  return wellFormedLength(bytes, at, consumed);
}

char32_t codePoint(std::string_view bytes, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  if (length <= 1) return byte(0);
  // The shift leaves just the payload bits of the lead: 0x0F for three bytes. E2 82 AC gives 0x2,
  // then 0x82, then 0x20AC, the euro sign.
  char32_t point = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (byte(i) & 0x3F);
  return point;
}

bool isValid(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t consumed = 0;
    std::size_t length = wellFormedLength(bytes, at, consumed);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::size_t lengthWithoutPartialTail(std::string_view bytes) {
  // Only the last three bytes can belong to a character that needs more.
  std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    unsigned char byte = static_cast<unsigned char>(bytes[size - back]);
    if (isContinuation(byte)) continue;
    // The nearest lead byte tells how long its character should be. For 61 E2 82 it is found at
    // back = 2 and needs 3, so the result is 3 - 2 = 1 and only the "a" stays.
    std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return needed > back ? size - back : size;
  }
  // Only continuation bytes were seen, or none at all. A character with three of them after its
  // lead is already complete, so nothing is cut.
  return size;
}

void append(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string fromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the
      // extra step skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    append(out, c);
  }
  return out;
}

}  // namespace nurlo::Utf8Text
