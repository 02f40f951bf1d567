// An address an agent gave, read the way the system's URL parser reads it:
// only well-formed text is an address, and a file address yields its path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nurlo {

struct UrlAddress {
  std::string text;    // as given
  std::string scheme;  // as written; empty when there is none
  std::string path;    // percent-decoded

  // None for empty text, or text with a space, a control character or one of
  // " < > \ ^ ` { | }, or a malformed percent escape.
  static std::optional<UrlAddress> parse(std::string_view text);
};

}  // namespace nurlo
