// An absolute or relative URL split into the parts an HTTP request needs,
// parsed strictly (RFC 3986): a text with spaces or other raw characters a
// URL may not hold does not parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nurlo {

class WebUrl {
 public:
  static std::optional<WebUrl> parse(std::string_view text);

  // The reference (a redirect's Location) resolved against this URL; none
  // when the reference does not parse.
  std::optional<WebUrl> resolve(std::string_view reference) const;

  // The URL recomposed from its parts, as it was written.
  const std::string& text() const { return text_; }
  // As written; none when the URL has no scheme.
  const std::optional<std::string>& scheme() const { return scheme_; }
  bool hasUserInfo() const { return hasUserInfo_; }
  // Without the brackets of an IPv6 literal; empty when there is none.
  const std::string& host() const { return host_; }
  bool isHTTPS() const;
  // The explicit port, else 443 for https and 80 otherwise; none when the
  // written port is not a number from 0 to 65535.
  std::optional<uint16_t> port() const;
  // The Host header: the host (bracketed when IPv6), with the port when one
  // was written.
  std::string hostHeader() const;
  // The path and query sent in the request line, "/" at least.
  const std::string& target() const { return target_; }
  bool hostIsIPLiteral() const { return hostIsIPLiteral_; }

 private:
  std::string text_;
  std::optional<std::string> scheme_;
  bool hasUserInfo_ = false;
  std::string host_;
  bool hostIsIPv6_ = false;
  bool hostIsIPLiteral_ = false;
  std::optional<std::string> portText_;
  std::string target_;
};

}  // namespace nurlo
