/*
 * Parses through uriparser and copies each needed part into strings of its own before the parsed
 * structure is released. resolve combines two parsed URLs, writes the result out as text and sends
 * that through parse again, so a redirect's target is split by the same rules as a first URL. The
 * text kept from one parse is the base that a later resolve reads.
 */
#include "system/web_url.h"

#include <uriparser/Uri.h>

#include <charconv>
#include <memory>

#include "support/unicode_text.h"
#include "support/uriparser_library.h"

namespace nurlo {

namespace {

// Owns what uriparser allocates for one URI. Copying is deleted because two owners would free the
// same lists.
struct ParsedUri {
  UriUriA uri{};
  bool parsed = false;
  ParsedUri() = default;
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
  ~ParsedUri() {
    // Only a loaded library parsed it.
    if (parsed) UriparserLibrary::shared()->uriFreeUriMembersA(&uri);
  }
};

// The range's text; none when the part is absent (uriparser leaves both ends
// null then).
std::optional<std::string> rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr) return std::nullopt;
  return std::string(range.first, range.afterLast);
}

// On success the ranges in into point into text, so the string must outlive them.
bool parseInto(ParsedUri& into, const std::string& text) {
  const char* errorAt = nullptr;
  const auto& uriparser = UriparserLibrary::require();
  if (uriparser.uriParseSingleUriExA(&into.uri, text.data(), text.data() + text.size(), &errorAt) != URI_SUCCESS) {
    return false;
  }
  into.parsed = true;
  return true;
}

std::optional<std::string> recomposed(const UriUriA& parsed) {
  // uriparser writes an IPv6 host in its long form; keep it as written.
  UriUriA uri = parsed;
  // The copy is shallow: clearing ip6 here leaves the caller's pointer in place, which parse still
  // reads and the destructor frees. Given as an IPvFuture literal, the host text is written
  // unchanged between brackets.
  if (uri.hostData.ip6 != nullptr && uri.hostText.first != nullptr) {
    uri.hostData.ip6 = nullptr;
    uri.hostData.ipFuture = uri.hostText;
  }
  int needed = 0;
  const auto& uriparser = UriparserLibrary::require();
  if (uriparser.uriToStringCharsRequiredA(&uri, &needed) != URI_SUCCESS) return std::nullopt;
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  int written = 0;
  if (uriparser.uriToStringA(out.data(), &uri, needed + 1, &written) != URI_SUCCESS) return std::nullopt;
  out.resize(written > 0 ? static_cast<size_t>(written) - 1 : 0);
  return out;
}

}  // namespace

std::optional<WebUrl> WebUrl::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string owned(text);
  ParsedUri parsed;
  if (!parseInto(parsed, owned)) return std::nullopt;
  const UriUriA& uri = parsed.uri;

  WebUrl url;
  auto whole = recomposed(uri);
  if (!whole) return std::nullopt;
  url.text_ = *whole;
  url.scheme_ = rangeText(uri.scheme);
  url.hasUserInfo_ = uri.userInfo.first != nullptr;
  url.host_ = rangeText(uri.hostText).value_or("");
  url.hostIsIPv6_ = uri.hostData.ip6 != nullptr;
  url.hostIsIPLiteral_ = uri.hostData.ip4 != nullptr || uri.hostData.ip6 != nullptr;
  url.portText_ = rangeText(uri.portText);

  std::string target;
  // Segments hold no slashes, so each gets one in front: "/a/" is the segments "a" and "" and
  // comes out as "/a/" again. The fragment is never added.
  for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
    target += '/';
    target += rangeText(segment->text).value_or("");
  }
  if (target.empty()) target = '/';
  if (auto query = rangeText(uri.query)) target += "?" + *query;
  url.target_ = target;
  return url;
}

std::optional<WebUrl> WebUrl::resolve(std::string_view reference) const {
  ParsedUri base;
  ParsedUri relative;
  std::string referenceText(reference);
  if (!parseInto(base, text_) || !parseInto(relative, referenceText)) return std::nullopt;
  ParsedUri absolute;
  const auto& uriparser = UriparserLibrary::require();
  // The result borrows text from both inputs, so base, relative and referenceText must live until
  // it has been recomposed.
  if (uriparser.uriAddBaseUriA(&absolute.uri, &relative.uri, &base.uri) != URI_SUCCESS) return std::nullopt;
  absolute.parsed = true;
  auto text = recomposed(absolute.uri);
  if (!text) return std::nullopt;
  // Removing dot segments can leave a target without a host whose path
  // begins "//", which written out would read as a host: keep it a path,
  // as "/." before it does ("http:/.//x/" has no host).
  if (absolute.uri.hostText.first == nullptr) {
    const size_t pathAt = absolute.uri.scheme.first != nullptr ? text->find(':') + 1 : 0;
    if (text->compare(pathAt, 2, "//") == 0) text->insert(pathAt, "/.");
  }
  return parse(*text);
}

bool WebUrl::isHTTPS() const { return scheme_ && UnicodeText::lowercased(*scheme_) == "https"; }

std::optional<uint16_t> WebUrl::port() const {
  if (!portText_ || portText_->empty()) return static_cast<uint16_t>(isHTTPS() ? 443 : 80);
  unsigned value = 0;
  const char* end = portText_->data() + portText_->size();
  auto [stop, error] = std::from_chars(portText_->data(), end, value);
  // Digits must fill the whole text, and 65536 is read as a number but falls to the range check.
  if (error != std::errc{} || stop != end || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::string WebUrl::hostHeader() const {
  std::string header = hostIsIPv6_ ? "[" + host_ + "]" : host_;
  if (portText_ && !portText_->empty()) header += ":" + *portText_;
  return header;
}

}  // namespace nurlo
