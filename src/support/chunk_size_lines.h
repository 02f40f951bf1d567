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
#pragma once

#include <llhttp.h>

#include <cstddef>

namespace nurlo {

class ChunkSizeLines {
 public:
  // A new message begins: nothing of the last one counts for it.
  void reset();

  // Hooks for llhttp's callbacks of the same names; each returns 0 or
  // HPE_PAUSED.
  int headersComplete(const llhttp_t& parser);  // a chunked body's first line begins
  int chunkHeader(const llhttp_t& parser);      // a line has ended
  int chunkComplete();                          // the next line begins

  // llhttp_execute consumed `taken` bytes and returned `status`; true when it
  // paused at one of the hooks above (the reader resumes and reads on).
  bool took(size_t taken, llhttp_errno_t status);

  // Bytes of the line being read, so far (0 between lines).
  size_t current() const { return inLine_ ? current_ : 0; }
  // The longest line of this message, the one being read included.
  size_t longest() const;
  // Every line of this message so far, the one being read included.
  size_t total() const { return done_ + current(); }

 private:
  enum class Edge { none, begins, ends };
  Edge pending_ = Edge::none;
  bool inLine_ = false;
  bool lastSeen_ = false;  // the last chunk's line has been read: trailers follow, no more lines
  size_t current_ = 0;
  size_t longest_ = 0;  // of the lines that have ended
  size_t done_ = 0;     // of the lines that have ended
};

}  // namespace nurlo
