// Requests' heads as the server reads them (llhttp, paused at each head's end
// and each message's end, and refused once RequestHeadLines or ChunkSizeLines
// finds them misframed), held against a strict reader's framing: every line of
// a head, and every blank line before one, ends with CRLF, with no other CR or
// LF and no line folded onto the last. Whatever ours takes for a request,
// however the bytes are split, the strict reader frames the same way: its
// head ends where ours ends, and its body, when its length frames it, is the
// same bytes. Where two readers end a head apart, bytes one takes for a
// header or the body the other takes for the next request.
//
// The first byte chooses how many bytes a read brings (0: all at once); the
// rest is what a client sends on one connection.
#include <llhttp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_environment.h"
#include "support/chunk_size_lines.h"
#include "support/request_head_lines.h"

using namespace nurlo;

namespace {

// One request as a reader takes it: where its head ends and its body ends,
// counted from the connection's first byte, and the body.
struct Taken {
  size_t headEnd = 0;
  size_t end = 0;
  std::string body;
  bool lengthFramed = true;  // its body is framed by a length (or it has none)
  bool lastRead = false;     // nothing after it is read as a request
  bool operator==(const Taken&) const = default;
};

struct Reader {
  RequestHeadLines head;
  ChunkSizeLines lines;
  std::vector<Taken> taken;
  Taken current;
  std::string field;
  std::string value;
  bool headEnded = false;
  bool complete = false;
};

Reader& of(llhttp_t* parser) { return *static_cast<Reader*>(parser->data); }

// The requests ours takes, in order; it stops at the first it refuses.
std::vector<Taken> ours(std::string_view bytes, size_t piece) {
  llhttp_settings_t settings;
  llhttp_settings_init(&settings);
  settings.on_message_begin = [](llhttp_t* p) {
    of(p).lines.reset();
    of(p).current = Taken{};
    of(p).headEnded = false;
    return 0;
  };
  settings.on_header_field = [](llhttp_t* p, const char* at, size_t length) {
    of(p).field.append(at, length);
    return 0;
  };
  settings.on_header_value = [](llhttp_t* p, const char* at, size_t length) {
    of(p).value.append(at, length);
    return 0;
  };
  settings.on_header_value_complete = [](llhttp_t* p) {
    auto& reader = of(p);
    if (!reader.headEnded) reader.head.fieldLine(reader.field, reader.value);
    reader.field.clear();
    reader.value.clear();
    return 0;
  };
  settings.on_headers_complete = [](llhttp_t* p) {
    auto& reader = of(p);
    reader.headEnded = true;
    reader.current.lengthFramed = (p->flags & F_TRANSFER_ENCODING) == 0;
    reader.current.lastRead = p->upgrade != 0;
    if (RequestHeadLines::leavesBodyUnread(*p) || reader.head.ignoredTransferEncoding(*p)) return -1;
    reader.lines.headersComplete(*p);
    return reader.head.headersComplete();
  };
  settings.on_chunk_header = [](llhttp_t* p) { return of(p).lines.chunkHeader(*p); };
  settings.on_chunk_complete = [](llhttp_t* p) { return of(p).lines.chunkComplete(); };
  settings.on_body = [](llhttp_t* p, const char* at, size_t length) {
    of(p).current.body.append(at, length);
    return 0;
  };
  settings.on_message_complete = [](llhttp_t* p) {
    auto& reader = of(p);
    reader.complete = true;
    // As the server decides whether the connection goes on.
    if (!llhttp_should_keep_alive(p) || reader.head.endsConnection(*p)) reader.current.lastRead = true;
    return reader.head.messageComplete();
  };
  Reader reader;
  llhttp_t parser;
  llhttp_init(&parser, HTTP_REQUEST, &settings);
  parser.data = &reader;
  size_t read = 0;
  for (size_t start = 0; start < bytes.size(); start += piece) {
    const char* at = bytes.data() + start;
    const char* const end = at + std::min(piece, bytes.size() - start);
    for (;;) {
      const llhttp_errno_t status = llhttp_execute(&parser, at, static_cast<size_t>(end - at));
      const char* stop = status == HPE_OK ? end : llhttp_get_error_pos(&parser);
      if (stop == nullptr) stop = end;
      fuzzing::require(stop >= at && stop <= end, "llhttp stopped outside what it was given");
      const std::string_view consumed(at, static_cast<size_t>(stop - at));
      const bool headEnd = reader.head.took(consumed, status);
      const bool lineEdge = reader.lines.took(consumed, status);
      read += consumed.size();
      if (reader.head.misframed() || reader.head.folded() || reader.lines.misframed()) {
        fuzzing::require(!reader.complete, "a misframed request was taken for whole");
        return reader.taken;
      }
      if (headEnd) {
        fuzzing::require(reader.headEnded, "a pause at a head's end came before llhttp ended it");
        reader.current.headEnd = read;
      }
      if (reader.complete) {
        reader.complete = false;
        reader.current.end = read;
        reader.taken.push_back(reader.current);
        if (reader.current.lastRead) return reader.taken;
        llhttp_resume(&parser);
        at = stop;
        continue;
      }
      if (!headEnd && !lineEdge) {
        if (status != HPE_OK) return reader.taken;
        break;
      }
      llhttp_resume(&parser);
      at = stop;
    }
  }
  return reader.taken;
}

bool isTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

char lowerCased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lowerCased(x) == lowerCased(y); });
}

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

// The strict reading of the request at `at`: its head ends at the first
// empty line, each line ends with CRLF and holds no other CR or LF, no line
// is folded, every field line has a name of token characters (llhttp takes
// an empty one too, which frames nothing); one Content-Length
// of digits alone frames its body. A CONNECT, an upgrade or a close asked for
// by either field (its tokens read without their blanks), and an HTTP/1.0
// request with a Transfer-Encoding or without keep-alive, are the last
// requests read. None when it refuses the head, or the head or a body framed
// by its length has not ended.
std::optional<Taken> strict(std::string_view bytes, size_t at) {
  Taken found;
  // Blank lines before the request line.
  while (bytes.substr(at, 2) == "\r\n") at += 2;
  bool requestLine = true;
  bool oneZero = false;
  bool keptAlive = false;
  std::optional<uint64_t> length;
  for (;;) {
    const size_t lineEnd = bytes.find("\r\n", at);
    if (lineEnd == std::string_view::npos) return std::nullopt;
    const std::string_view line = bytes.substr(at, lineEnd - at);
    at = lineEnd + 2;
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    if (line.empty()) {
      if (requestLine) return std::nullopt;
      break;
    }
    if (line.front() == ' ' || line.front() == '\t') return std::nullopt;
    if (requestLine) {
      requestLine = false;
      oneZero = line.ends_with(" HTTP/1.0");
      if (line.starts_with("CONNECT ")) found.lastRead = true;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    if (!std::ranges::all_of(name, isTokenChar)) return std::nullopt;
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equalsIgnoringCase(name, "Transfer-Encoding")) found.lengthFramed = false;
    if (equalsIgnoringCase(name, "Upgrade")) found.lastRead = true;
    if (equalsIgnoringCase(name, "Connection")) {
      for (std::string_view rest = value; !rest.empty();) {
        const size_t comma = rest.find(',');
        const std::string_view token = trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (equalsIgnoringCase(token, "upgrade") || equalsIgnoringCase(token, "close")) found.lastRead = true;
        if (equalsIgnoringCase(token, "keep-alive")) keptAlive = true;
      }
    }
    if (equalsIgnoringCase(name, "Content-Length")) {
      if (length || value.empty()) return std::nullopt;
      uint64_t n = 0;
      for (const char c : value) {
        if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
      }
      length = n;
    }
  }
  found.headEnd = at;
  if (oneZero && (!found.lengthFramed || !keptAlive)) found.lastRead = true;
  if (!found.lengthFramed) return found;
  const uint64_t size = length.value_or(0);
  if (size > bytes.size() - at) return std::nullopt;
  found.body = std::string(bytes.substr(at, static_cast<size_t>(size)));
  found.end = at + static_cast<size_t>(size);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t piece = data[0] == 0 ? std::max<size_t>(bytes.size(), 1) : data[0];
  const std::vector<Taken> whole = ours(bytes, std::max<size_t>(bytes.size(), 1));
  fuzzing::require(ours(bytes, piece) == whole, "the framing depends on how the bytes were split");
  fuzzing::require(ours(bytes, 1) == whole, "the framing depends on how the bytes were split");
  size_t at = 0;
  for (const Taken& request : whole) {
    const std::optional<Taken> framed = strict(bytes, at);
    fuzzing::require(framed.has_value(), "a request taken whose head a strict reader refuses or reads on past");
    fuzzing::require(framed->headEnd == request.headEnd, "a head ends elsewhere to a strict reader");
    fuzzing::require(!framed->lastRead || &request == &whole.back(),
                     "a request read after one a strict reader takes to end its connection");
    // A chunked body's framing is held by the chunked reader's own target;
    // what follows it is not compared.
    if (!framed->lengthFramed || !request.lengthFramed) {
      fuzzing::require(framed->lengthFramed == request.lengthFramed, "a body framed otherwise to a strict reader");
      return 0;
    }
    fuzzing::require(framed->end == request.end, "a body ends elsewhere to a strict reader");
    fuzzing::require(framed->body == request.body, "a strict reader finds another body");
    at = request.end;
  }
  return 0;
}
