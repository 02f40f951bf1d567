// The line ends of each request's head on a connection (and of the blank
// lines a client may send before a request line), held to one framing as
// llhttp reads them: every CR followed by LF, every LF after a CR, and no line
// folded onto the one before it (begun with a space or a tab).
//
// llhttp ends a line with a bare LF in places (after the request line, as
// the head's last line, before a request), and takes a folded line for more
// of a value. A reader in front that ends lines only with CRLF, or that takes
// a bare CR for a space as the standard allows, ends such a head elsewhere:
// bytes one takes for a header or the body the other takes for the next
// request. A reader refuses the request once `misframed` or `folded` says so,
// before anything of it is taken for a request.
//
// Used beside ChunkSizeLines, as it is: the reader's llhttp callbacks of the
// same names return what these hooks return (each pauses the parser), the
// reader tells `took` what every llhttp_execute consumed and, when `took` says
// the pause was the head's end, checks, resumes and reads on.
#pragma once

#include <llhttp.h>

#include <string_view>

namespace nurlo {

class RequestHeadLines {
 public:
  // Hooks for llhttp's callbacks of the same names; each returns HPE_PAUSED.
  int headersComplete();  // the head has ended: what follows is its body
  int messageComplete();  // the message has ended: what follows is the next head

  // llhttp_execute consumed `taken` and returned `status`; true when it
  // paused at the head's end.
  bool took(std::string_view taken, llhttp_errno_t status);

  // A CR not followed by LF, or an LF not after a CR, in a head.
  bool misframed() const { return misframed_; }
  // A line of a head begun with a space or a tab.
  bool folded() const { return folded_; }
  // Whether llhttp is reading a head (or the blank lines before one) rather
  // than a body.
  bool inHead() const { return inHead_; }

  // A field line of the head has been read: its name and value.
  void fieldLine(std::string_view name, std::string_view value);

  // Whether the request just read ends its connection with its answer,
  // whatever llhttp made of it. llhttp ends a Connection token only at a
  // space or a comma, and takes a request for an upgrade only with both
  // fields, while a field's value ends before its trailing tabs as much as
  // its spaces and a front may tunnel on either field alone: an upgrade or a
  // close however spelled, and an HTTP/1.0 request with a Transfer-Encoding
  // (framed otherwise by a reader that knows only 1.0), end it, so nothing
  // after them is read as a request.
  bool endsConnection(const llhttp_t& parser) const;

  // Whether a head llhttp has just read frames a body it will not read: a
  // CONNECT's, or an upgrade's unless chunked or of a length, is another
  // protocol's to llhttp, while a reader in front takes it for a body.
  static bool leavesBodyUnread(const llhttp_t& parser);
  // Whether that head names a Transfer-Encoding llhttp took for none (an
  // empty one): llhttp frames the body by its length, or as none, where the
  // standard has a reader refuse it, and one in front may read it otherwise.
  bool ignoredTransferEncoding(const llhttp_t& parser) const;

 private:
  enum class Edge { none, headEnds, messageEnds };
  Edge pending_ = Edge::none;
  bool inHead_ = true;
  bool crPending_ = false;  // the last byte of the head was a CR
  bool lineBegins_ = false;  // the last byte of the head was an LF
  bool misframed_ = false;
  bool folded_ = false;
  bool transferEncodingNamed_ = false;  // by a field line of this head
  bool upgradeAsked_ = false;  // by a Connection token or an Upgrade field
  bool closeAsked_ = false;  // by a Connection token
};

}  // namespace nurlo
