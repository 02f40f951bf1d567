/*
 * Follows the CRs and LFs of request heads through the bytes llhttp consumed, and notes the field
 * lines that bear on the connection's end. The two callback hooks just record an edge and pause
 * the parser; took scans the consumed bytes first and then acts on that edge. What belongs to one
 * request is cleared at its message's end, while misframed_ and folded_ stay set once raised.
 */
#include "support/request_head_lines.h"

#include <algorithm>

namespace nurlo {
namespace {

char lowerCased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` is `lower` in any case.
bool named(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](char a, char b) { return lowerCased(a) == b; });
}

}  // namespace

int RequestHeadLines::headersComplete() {
  pending_ = Edge::headEnds;
  return HPE_PAUSED;
}

int RequestHeadLines::messageComplete() {
  pending_ = Edge::messageEnds;
  return HPE_PAUSED;
}

bool RequestHeadLines::took(std::string_view taken, llhttp_errno_t status) {
  // Testing once per piece suffices because both edges pause the parser, so no piece spans a head
  // and a body.
  if (inHead_) {
    for (const char c : taken) {
      // crPending_ outlives the call, so a CR ending one piece still pairs with an LF beginning
      // the next.
      if (crPending_ != (c == '\n')) misframed_ = true;
      if (lineBegins_ && (c == ' ' || c == '\t')) folded_ = true;
      crPending_ = c == '\r';
      lineBegins_ = c == '\n';
    }
  }
  const Edge edge = status == HPE_PAUSED ? pending_ : Edge::none;
  pending_ = Edge::none;
  switch (edge) {
    case Edge::none:
      return false;
    case Edge::headEnds:
      // llhttp ends a head with its last line's LF, never with a CR.
      if (crPending_) misframed_ = true;
      inHead_ = false;
      return true;
    case Edge::messageEnds:
      inHead_ = true;
      transferEncodingNamed_ = false;
      upgradeAsked_ = false;
      closeAsked_ = false;
      crPending_ = false;
      lineBegins_ = false;
      return false;
  }
  return false;
}

void RequestHeadLines::fieldLine(std::string_view name, std::string_view value) {
  if (named(name, "transfer-encoding")) transferEncodingNamed_ = true;
  if (named(name, "upgrade")) upgradeAsked_ = true;
  if (!named(name, "connection")) return;
  // "keep-alive, Close" yields "keep-alive", then "Close" without its leading space, which sets
  // closeAsked_.
  while (!value.empty()) {
    const size_t comma = value.find(',');
    std::string_view token = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    if (named(token, "upgrade")) upgradeAsked_ = true;
    if (named(token, "close")) closeAsked_ = true;
  }
}

bool RequestHeadLines::endsConnection(const llhttp_t& parser) const {
  const bool oneZero = parser.http_major == 1 && parser.http_minor == 0;
  return upgradeAsked_ || closeAsked_ || (oneZero && transferEncodingNamed_);
}

bool RequestHeadLines::ignoredTransferEncoding(const llhttp_t& parser) const {
  return transferEncodingNamed_ && (parser.flags & F_TRANSFER_ENCODING) == 0;
}

bool RequestHeadLines::leavesBodyUnread(const llhttp_t& parser) {
  if (!parser.upgrade) return false;
  const bool framed = (parser.flags & F_TRANSFER_ENCODING) || parser.content_length > 0;
  // A CONNECT with a content length of 5 is framed but not read, giving true; another method's
  // upgrade with that length is read, giving false.
  const bool read = parser.method != HTTP_CONNECT && ((parser.flags & F_CHUNKED) || parser.content_length > 0);
  return framed && !read;
}

}  // namespace nurlo
