// A chunked body as the server reads a request and fetch_url's client a reply
// (llhttp, paused at each size line's edges and at the message's end, and
// refused once ChunkSizeLines finds it misframed), held against a strict
// reader's framing: CRLF after each size line, each chunk's data and each
// trailer line. Whatever ours reads as one whole message,
// however the bytes are split, the strict reader reads the same: it ends
// where ours ends and holds the same data. Where two readers end a message
// apart, bytes one takes for data the other takes for a second request.
//
// The first byte chooses a request or a reply (its low bit) and how many
// bytes a read brings (the rest; 0: all at once); the rest follows a chunked
// head.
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

constexpr std::string_view kRequestHead = "POST /mcp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
constexpr std::string_view kReplyHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

struct Reading {
  bool complete = false;
  bool refused = false;  // misframed, or no HTTP llhttp reads
  size_t end = 0;        // bytes of the message read when it was complete
  std::string data;
  bool operator==(const Reading&) const = default;
};

struct Reader {
  ChunkSizeLines lines;
  Reading reading;
};

Reader& of(llhttp_t* parser) { return *static_cast<Reader*>(parser->data); }

Reading ours(std::string_view message, llhttp_type_t type, size_t piece) {
  llhttp_settings_t settings;
  llhttp_settings_init(&settings);
  settings.on_message_begin = [](llhttp_t* p) {
    of(p).lines.reset();
    return 0;
  };
  settings.on_headers_complete = [](llhttp_t* p) { return of(p).lines.headersComplete(*p); };
  settings.on_chunk_header = [](llhttp_t* p) { return of(p).lines.chunkHeader(*p); };
  settings.on_chunk_complete = [](llhttp_t* p) { return of(p).lines.chunkComplete(); };
  settings.on_body = [](llhttp_t* p, const char* at, size_t length) {
    of(p).reading.data.append(at, length);
    return 0;
  };
  settings.on_message_complete = [](llhttp_t* p) {
    of(p).reading.complete = true;
    return static_cast<int>(HPE_PAUSED);
  };
  Reader reader;
  llhttp_t parser;
  llhttp_init(&parser, type, &settings);
  parser.data = &reader;
  size_t read = 0;
  for (size_t start = 0; start < message.size(); start += piece) {
    const char* at = message.data() + start;
    const char* const end = at + std::min(piece, message.size() - start);
    for (;;) {
      const llhttp_errno_t status = llhttp_execute(&parser, at, static_cast<size_t>(end - at));
      const char* stop = status == HPE_OK ? end : llhttp_get_error_pos(&parser);
      if (stop == nullptr) stop = end;
      fuzzing::require(stop >= at && stop <= end, "llhttp stopped outside what it was given");
      const bool edge = reader.lines.took(std::string_view(at, static_cast<size_t>(stop - at)), status);
      read += static_cast<size_t>(stop - at);
      if (reader.lines.misframed()) {
        fuzzing::require(!reader.reading.complete, "a misframed message was taken for whole");
        return Reading{.refused = true};
      }
      if (reader.reading.complete) {
        reader.reading.end = read;
        return reader.reading;
      }
      if (!edge) {
        if (status != HPE_OK) return Reading{.refused = true};
        break;
      }
      llhttp_resume(&parser);
      at = stop;
    }
  }
  return Reading{};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The strict reading of a chunked body: where it ends and its data; none for
// a body it refuses or that has not ended.
std::optional<Reading> strict(std::string_view body) {
  Reading found{.complete = true};
  size_t at = 0;
  for (;;) {
    const size_t lineEnd = body.find("\r\n", at);
    if (lineEnd == std::string_view::npos) return std::nullopt;
    const std::string_view line = body.substr(at, lineEnd - at);
    // A size line holds no other CR or LF, whatever its extensions say.
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    uint64_t size = 0;
    size_t digits = 0;
    for (; digits < line.size() && hexDigit(line[digits]) >= 0; ++digits) {
      if (size > (UINT64_MAX >> 4)) return std::nullopt;
      size = size * 16 + static_cast<uint64_t>(hexDigit(line[digits]));
    }
    if (digits == 0) return std::nullopt;
    at = lineEnd + 2;
    if (size == 0) break;
    if (size > body.size() - at || body.size() - at - size < 2) return std::nullopt;
    found.data.append(body.substr(at, static_cast<size_t>(size)));
    at += static_cast<size_t>(size);
    if (body.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
  }
  // Trailer lines end with CRLF, an empty one ends them; a CR or an LF
  // anywhere else is refused (a reader that ends lines only with CRLF reads
  // on past a bare LF).
  for (;;) {
    const size_t lineEnd = body.find("\r\n", at);
    if (lineEnd == std::string_view::npos) return std::nullopt;
    const std::string_view line = body.substr(at, lineEnd - at);
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    at = lineEnd + 2;
    if (line.empty()) break;
  }
  found.end = at;
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool reply = (data[0] & 1) != 0;
  const std::string_view head = reply ? kReplyHead : kRequestHead;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string message = std::string(head) + std::string(body);
  const llhttp_type_t type = reply ? HTTP_RESPONSE : HTTP_REQUEST;
  const size_t piece = data[0] >> 1 == 0 ? message.size() : data[0] >> 1;
  const Reading whole = ours(message, type, message.size());
  fuzzing::require(ours(message, type, piece) == whole, "the framing depends on how the bytes were split");
  fuzzing::require(ours(message, type, 1) == whole, "the framing depends on how the bytes were split");
  if (!whole.complete) return 0;
  const std::optional<Reading> framed = strict(body);
  fuzzing::require(framed.has_value(), "a body read whole that a strict reader refuses or reads on past");
  fuzzing::require(framed->end + head.size() == whole.end, "the body ends elsewhere to a strict reader");
  fuzzing::require(framed->data == whole.data, "a strict reader finds other data");
  return 0;
}
