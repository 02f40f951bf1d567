#include "support/chunk_size_lines.h"

#include <algorithm>

namespace nurlo {

void ChunkSizeLines::reset() { *this = ChunkSizeLines(); }

int ChunkSizeLines::headersComplete(const llhttp_t& parser) {
  if ((parser.flags & F_CHUNKED) == 0) return 0;
  pending_ = Edge::begins;
  return HPE_PAUSED;
}

int ChunkSizeLines::chunkHeader(const llhttp_t& parser) {
  if (parser.content_length == 0) lastSeen_ = true;
  pending_ = Edge::ends;
  return HPE_PAUSED;
}

int ChunkSizeLines::chunkComplete() {
  // After the last chunk this comes once its trailers have been read, just
  // before the message is complete: they are checked before anything takes
  // the message for whole.
  pending_ = lastSeen_ ? Edge::trailersEnd : Edge::begins;
  return HPE_PAUSED;
}

void ChunkSizeLines::check(std::string_view taken) {
  switch (part_) {
    case Part::head:
      return;
    case Part::data:
      // Only the end counts: the data itself may hold any byte.
      for (const char c : taken.substr(taken.size() - std::min<size_t>(taken.size(), 2))) {
        tail_[0] = tail_[1];
        tail_[1] = c;
      }
      return;
    case Part::line:
    case Part::trailers:
      // llhttp ends a trailer line, and the trailers, with a bare LF too: a
      // reader that ends them only with CRLF reads on into what follows.
      for (const char c : taken) {
        if (crPending_ != (c == '\n')) misframed_ = true;
        crPending_ = c == '\r';
      }
      return;
  }
}

bool ChunkSizeLines::took(std::string_view taken, llhttp_errno_t status) {
  if (inLine_) current_ += taken.size();
  check(taken);
  const Edge edge = status == HPE_PAUSED ? pending_ : Edge::none;
  pending_ = Edge::none;
  switch (edge) {
    case Edge::none:
      return false;
    case Edge::trailersEnd:
      if (crPending_) misframed_ = true;
      part_ = Part::head;
      return true;
    case Edge::begins:
      // The data before a line (none before the first) ends with CRLF.
      if (part_ == Part::data && (tail_[0] != '\r' || tail_[1] != '\n')) misframed_ = true;
      part_ = Part::line;
      crPending_ = false;
      inLine_ = true;
      current_ = 0;
      return true;
    case Edge::ends:
      // llhttp ends a line with the byte after its first carriage return;
      // that byte was a line feed, or the check above has said otherwise.
      if (crPending_ || current_ < 2) misframed_ = true;
      part_ = lastSeen_ ? Part::trailers : Part::data;
      tail_[0] = tail_[1] = 0;
      crPending_ = false;
      if (inLine_) {
        done_ += current_;
        longest_ = std::max(longest_, current_);
      }
      inLine_ = false;
      current_ = 0;
      return true;
  }
  return false;
}

size_t ChunkSizeLines::longest() const { return std::max(longest_, current()); }

}  // namespace nurlo
