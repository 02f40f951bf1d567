#include "support/request_head_lines.h"

#include <algorithm>

namespace nurlo {
namespace {

char lowerCased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
  if (inHead_) {
    for (const char c : taken) {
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
      crPending_ = false;
      lineBegins_ = false;
      return false;
  }
  return false;
}

void RequestHeadLines::fieldLine(std::string_view name) {
  constexpr std::string_view kTransferEncoding = "transfer-encoding";
  transferEncodingNamed_ = transferEncodingNamed_ || std::ranges::equal(name, kTransferEncoding, [](char a, char b) {
                             return lowerCased(a) == b;
                           });
}

bool RequestHeadLines::ignoredTransferEncoding(const llhttp_t& parser) const {
  return transferEncodingNamed_ && (parser.flags & F_TRANSFER_ENCODING) == 0;
}

bool RequestHeadLines::leavesBodyUnread(const llhttp_t& parser) {
  if (!parser.upgrade) return false;
  const bool framed = (parser.flags & F_TRANSFER_ENCODING) || parser.content_length > 0;
  const bool read = parser.method != HTTP_CONNECT && ((parser.flags & F_CHUNKED) || parser.content_length > 0);
  return framed && !read;
}

}  // namespace nurlo
