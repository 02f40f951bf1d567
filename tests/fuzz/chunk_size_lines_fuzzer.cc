// A chunked body's size lines as ChunkSizeLines measures them beside llhttp,
// which hands no callback a size's digits: whatever the bytes and however
// they are split, the measure is the same, and for every body llhttp reads
// to its end it is what a plain scan of the framing finds (each line from its
// start through its line end, the data and the bytes after it not counted).
//
// The first byte chooses how many bytes a read brings (0: all at once); the
// rest follows a chunked request's head.
#include <llhttp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_environment.h"
#include "support/chunk_size_lines.h"

using namespace nurlo;

namespace {

constexpr std::string_view kHead = "POST /mcp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";

struct Measure {
  size_t longest = 0;
  size_t total = 0;
  bool complete = false;
  bool operator==(const Measure&) const = default;
};

struct Reader {
  ChunkSizeLines lines;
  Measure measure;
};

Reader& of(llhttp_t* parser) { return *static_cast<Reader*>(parser->data); }

Measure read(std::string_view message, size_t piece) {
  llhttp_settings_t settings;
  llhttp_settings_init(&settings);
  settings.on_message_begin = [](llhttp_t* p) {
    of(p).lines.reset();
    return 0;
  };
  settings.on_headers_complete = [](llhttp_t* p) { return of(p).lines.headersComplete(*p); };
  settings.on_chunk_header = [](llhttp_t* p) { return of(p).lines.chunkHeader(*p); };
  settings.on_chunk_complete = [](llhttp_t* p) { return of(p).lines.chunkComplete(); };
  settings.on_message_complete = [](llhttp_t* p) {
    of(p).measure.complete = true;
    return static_cast<int>(HPE_PAUSED);
  };
  Reader reader;
  llhttp_t parser;
  llhttp_init(&parser, HTTP_REQUEST, &settings);
  parser.data = &reader;
  for (size_t start = 0; start < message.size() && !reader.measure.complete; start += piece) {
    const char* at = message.data() + start;
    const char* const end = at + std::min(piece, message.size() - start);
    for (;;) {
      const llhttp_errno_t status = llhttp_execute(&parser, at, static_cast<size_t>(end - at));
      // A pause or an error stops the parser where it says.
      const char* stop = status == HPE_OK ? end : llhttp_get_error_pos(&parser);
      if (stop == nullptr) stop = end;
      const size_t taken = static_cast<size_t>(stop - at);
      fuzzing::require(stop >= at && stop <= end, "llhttp stopped outside what it was given");
      const bool edge = reader.lines.took(std::string_view(at, taken), status);
      fuzzing::require(reader.lines.total() <= message.size(), "size lines longer than the message");
      if (!edge) {
        if (status != HPE_OK) {
          reader.measure.longest = reader.lines.longest();
          reader.measure.total = reader.lines.total();
          return reader.measure;
        }
        break;
      }
      llhttp_resume(&parser);
      at = stop;
    }
  }
  reader.measure.longest = reader.lines.longest();
  reader.measure.total = reader.lines.total();
  return reader.measure;
}

// The size lines of a body llhttp read whole, found by following its framing
// as the build reads it: a line ends with the byte after its first carriage
// return, and a chunk's data is followed by two bytes, whatever they are.
std::optional<Measure> scan(std::string_view body) {
  Measure found{.complete = true};
  for (size_t at = 0;;) {
    const size_t end = body.find('\r', at);
    if (end == std::string_view::npos || end + 2 > body.size()) return std::nullopt;
    const size_t line = end + 2 - at;
    found.longest = std::max(found.longest, line);
    found.total += line;
    uint64_t size = 0;
    for (size_t i = at; i < end; ++i) {
      const char c = body[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) break;
      size = size * 16 + static_cast<uint64_t>(digit);
    }
    if (size == 0) return found;
    if (size > body.size()) return std::nullopt;
    at = end + 2 + static_cast<size_t>(size) + 2;
    if (at > body.size()) return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string message = std::string(kHead) + std::string(body);
  const size_t piece = data[0] == 0 ? message.size() : data[0];
  const Measure whole = read(message, message.size());
  fuzzing::require(read(message, piece) == whole, "the measure depends on how the bytes were split");
  fuzzing::require(read(message, 1) == whole, "the measure depends on how the bytes were split");
  if (whole.complete) {
    const std::optional<Measure> framing = scan(body);
    fuzzing::require(framing.has_value(), "llhttp read a body whose framing does not hold");
    fuzzing::require(*framing == whole, "the measure is not what the framing says");
  }
  return 0;
}
