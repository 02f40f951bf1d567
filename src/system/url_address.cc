/*
 * Checks a text byte by byte and then slices it by position into scheme and path. parse runs
 * isAllowed before anything else, so the slicing and the percent decoding work on text whose
 * escapes are all complete; schemeOf then tells how much of the front to skip.
 */
#include "system/url_address.h"

#include <cctype>

#include "support/url_text.h"

namespace nurlo {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isAllowed(std::string_view text) {
  for (size_t index = 0; index < text.size(); ++index) {
    auto c = static_cast<unsigned char>(text[index]);
    if (c <= 0x20 || c == 0x7f) return false;
    if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    // The length is tested first, so the cut-off escape in "a%4" is refused without reading past
    // the end.
    if (c == '%' && (index + 2 >= text.size() || !isHex(text[index + 1]) || !isHex(text[index + 2]))) return false;
  }
  return true;
}

// The scheme is a letter followed by letters, digits, "+", "-" and ".", up to
// the first colon.
std::string schemeOf(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  for (size_t index = 1; index < colon; ++index) {
    auto c = static_cast<unsigned char>(text[index]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return std::string(text.substr(0, colon));
}

}  // namespace

std::optional<UrlAddress> UrlAddress::parse(std::string_view text) {
  if (text.empty() || !isAllowed(text)) return std::nullopt;
  UrlAddress address{std::string(text), schemeOf(text), {}};
  std::string_view rest = text.substr(address.scheme.empty() ? 0 : address.scheme.size() + 1);
  // Cut before decoding, so an escaped "%3F" stays in the path as a question mark.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    size_t pathStart = rest.find('/', 2);
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  }
  address.path = URLText::percentDecoded(rest);
  return address;
}

}  // namespace nurlo
