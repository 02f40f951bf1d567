/*
 * Reduces UTF-8 text to the plain forms the assistant matches on or puts in a URL. The two letter
 * filters share one loop over code points and differ in what they keep and in whether a dropped
 * run leaves a space. The query encoder works on raw bytes and needs no decoding.
 */
#include "assistant/assistant_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "support/utf16_text.h"

namespace nurlo::AssistantText {
namespace {

bool isMark(UChar32 c) { return (Utf16Text::categoryMask(static_cast<char32_t>(c)) & U_GC_M_MASK) != 0; }
bool isNumber(UChar32 c) { return (Utf16Text::categoryMask(static_cast<char32_t>(c)) & U_GC_N_MASK) != 0; }
bool isLetter(UChar32 c) { return (Utf16Text::categoryMask(static_cast<char32_t>(c)) & U_GC_L_MASK) != 0; }

// Calls `visit` with each code point and its UTF-8 bytes; invalid bytes
// come as U+FFFD.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT yields a negative value for an ill-formed sequence. U+FFFD is neither letter, number
    // nor mark, so both filters drop such bytes.
    if (c < 0) c = 0xFFFD;
    visit(c, text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
}

// Keeps the characters whose first code point passes; a mark belongs to the
// character before it.
template <typename Keep>
std::string filtered(std::string_view text, Keep keep, char replacement) {
  std::string out;
  bool keeping = false;
  bool replaced = false;
  forEachCodePoint(text, [&](UChar32 c, std::string_view bytes) {
    // A mark leaves the last decision standing: in "e" followed by U+0301 the accent is kept with
    // its letter, while a mark that opens the text is dropped.
    if (!isMark(c)) keeping = keep(c);
    if (keeping) {
      out.append(bytes);
      replaced = false;
    } else if (replacement != 0 && !replaced) {
      out.push_back(replacement);
      replaced = true;
    }
  });
  return out;
}

}  // namespace

std::string lettersOnly(std::string_view text) { return filtered(text, isLetter, 0); }

std::string lettersAndNumbersAsWords(std::string_view text) {
  std::string words = filtered(text, [](UChar32 c) { return isLetter(c) || isNumber(c); }, ' ');
  size_t start = words.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return words.substr(start, words.find_last_not_of(' ') - start + 1);
}

std::string queryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F: "é" is C3 A9 and becomes
  // "%C3%A9".
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace nurlo::AssistantText
