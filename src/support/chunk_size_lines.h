// The size lines of a chunked HTTP message (each chunk's size, its
// extensions and the line's end), measured byte for byte as llhttp reads
// them. llhttp hands no callback the digits of a size, nor a bare ";", so a
// size line of gigabytes of leading zeros reaches a reader as nothing at all:
// a reader that bounds what it takes counts these lines here.
//
// The reader's llhttp callbacks of the same names return what these hooks
// return: each pauses the parser at a line's edge. The reader tells `took`
// what every llhttp_execute consumed and, when the parse paused, resumes and
// reads on from there if the pause was one of these.
//
// llhttp, built without its strict mode, takes any byte after a size line's
// carriage return for its line feed and any two bytes after a chunk's data
// for their CRLF, and even in it takes a bare line feed for a trailer line's
// end and the trailers': a reader that takes a bare line feed there (as many
// do) ends the chunk where llhttp reads on, and bytes one reader takes for a
// chunk's data the other takes for a second request. What `took` is shown is
// held to CRLF at each of those ends, and in the trailers to a carriage return
// always followed by a line feed and a line feed always after one, however
// llhttp is built; a reader refuses a message once `misframed` says so.
#pragma once

#include <llhttp.h>

#include <cstddef>
#include <string_view>

namespace nurlo {

class ChunkSizeLines {
 public:
  // A new message begins: nothing of the last one counts for it.
  void reset();

  // Hooks for llhttp's callbacks of the same names; each returns 0 or
  // HPE_PAUSED.
  int headersComplete(const llhttp_t& parser);  // a chunked body's first line begins
  int chunkHeader(const llhttp_t& parser);      // a line has ended
  int chunkComplete();                          // the next line begins, or the trailers have ended

  // llhttp_execute consumed `taken` and returned `status`; true when it
  // paused at one of the hooks above (the reader resumes and reads on). The
  // reader pauses at each message's end too, so that what it shows here
  // belongs to one message.
  bool took(std::string_view taken, llhttp_errno_t status);

  // A line or a chunk of this message ended other than with CRLF (or a
  // trailer held a carriage return or a line feed not paired so): llhttp's
  // framing of it is its own, and the message is to be refused unread.
  bool misframed() const { return misframed_; }

  // Bytes of the line being read, so far (0 between lines).
  size_t current() const { return inLine_ ? current_ : 0; }
  // The longest line of this message, the one being read included.
  size_t longest() const;
  // Every line of this message so far, the one being read included.
  size_t total() const { return done_ + current(); }

 private:
  enum class Edge { none, begins, ends, trailersEnd };
  // What the bytes being read are: the head (or a body framed by its length),
  // a size line, a chunk's data with the two bytes that end it, or trailers.
  enum class Part { head, line, data, trailers };
  void check(std::string_view taken);
  Edge pending_ = Edge::none;
  Part part_ = Part::head;
  bool crPending_ = false;  // a line's last byte was a carriage return
  char tail_[2] = {0, 0};    // the last two bytes of a chunk's data and its end
  bool misframed_ = false;
  bool inLine_ = false;
  bool lastSeen_ = false;  // the last chunk's line has been read: trailers follow, no more lines
  size_t current_ = 0;
  size_t longest_ = 0;  // of the lines that have ended
  size_t done_ = 0;     // of the lines that have ended
};

}  // namespace nurlo
