/*
 * Writes bytes as percent escapes and reads them back, one byte at a time, so a multi-byte UTF-8
 * letter becomes several escapes.
 */
#include "support/url_text.h"

namespace nurlo::URLText {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string fileURL(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Unsigned, so that a byte from 0x80 up still gives table indexes of 0 to 15: 0xC3 becomes
  // "%C3".
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 0xF];
    }
  }
  return url;
}

std::string percentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t index = 0; index < text.size(); ++index) {
    // Both digits must lie inside the text. "%2F" gives 2 * 16 + 15 = 47, a slash; in "%2" the
    // percent sign is copied and the scan goes on with the "2".
    const int high = text[index] == '%' && index + 2 < text.size() ? hexValue(text[index + 1]) : -1;
    const int low = high >= 0 ? hexValue(text[index + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      index += 2;
    } else {
      decoded += text[index];
    }
  }
  return decoded;
}

}  // namespace nurlo::URLText
