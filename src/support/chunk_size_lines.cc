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
  // After the last chunk this comes once its trailers have been read.
  if (lastSeen_) return 0;
  pending_ = Edge::begins;
  return HPE_PAUSED;
}

bool ChunkSizeLines::took(size_t taken, llhttp_errno_t status) {
  if (inLine_) current_ += taken;
  const Edge edge = status == HPE_PAUSED ? pending_ : Edge::none;
  pending_ = Edge::none;
  switch (edge) {
    case Edge::none:
      return false;
    case Edge::begins:
      inLine_ = true;
      current_ = 0;
      return true;
    case Edge::ends:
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
