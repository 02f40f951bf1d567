#include "support/chunk_size_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace nurlo {
namespace {

struct Reading {
  size_t longest = 0;
  size_t total = 0;
  bool complete = false;
  bool misframed = false;  // at any point of the reading
};

// Reads a request fed `piece` bytes at a time, as a reader of a socket would.
Reading read(const std::string& message, size_t piece) {
  struct State {
    ChunkSizeLines lines;
    Reading reading;
  } state;
  llhttp_settings_t settings;
  llhttp_settings_init(&settings);
  settings.on_message_begin = [](llhttp_t* p) {
    static_cast<State*>(p->data)->lines.reset();
    return 0;
  };
  settings.on_headers_complete = [](llhttp_t* p) { return static_cast<State*>(p->data)->lines.headersComplete(*p); };
  settings.on_chunk_header = [](llhttp_t* p) { return static_cast<State*>(p->data)->lines.chunkHeader(*p); };
  settings.on_chunk_complete = [](llhttp_t* p) { return static_cast<State*>(p->data)->lines.chunkComplete(); };
  settings.on_message_complete = [](llhttp_t* p) {
    State& self = *static_cast<State*>(p->data);
    self.reading = {self.lines.longest(), self.lines.total(), true};
    return 0;
  };
  llhttp_t parser;
  llhttp_init(&parser, HTTP_REQUEST, &settings);
  parser.data = &state;
  bool misframed = false;
  for (size_t start = 0; start < message.size(); start += piece) {
    const char* at = message.data() + start;
    const char* end = at + std::min(piece, message.size() - start);
    for (;;) {
      llhttp_errno_t status = llhttp_execute(&parser, at, static_cast<size_t>(end - at));
      const char* stop = status == HPE_PAUSED ? llhttp_get_error_pos(&parser) : end;
      const bool edge = state.lines.took(std::string_view(at, static_cast<size_t>(stop - at)), status);
      misframed |= state.lines.misframed();
      if (!edge) {
        // llhttp's strict mode refuses some ends itself, where it comes to
        // them first.
        if (status == HPE_STRICT) return Reading{.misframed = true};
        EXPECT_EQ(status, HPE_OK) << llhttp_get_error_reason(&parser);
        break;
      }
      llhttp_resume(&parser);
      at = stop;
    }
  }
  state.reading.misframed = misframed;
  return state.reading;
}

// Each size line is measured whole, its leading zeros, extensions and line
// end included and nothing else (data, its line end, trailers), however the
// message is split.
TEST(ChunkSizeLines, MeasuresEachLineWhateverTheSplit) {
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string body;
    size_t longest;
    size_t total;
  } cases[] = {
      {"5\r\nhello\r\n0\r\n\r\n", 3, 6},
      {"0005\r\nhello\r\n000\r\n\r\n", 6, 11},
      {"5;a=b\r\nhello\r\n1;;;;a\r\n!\r\n1;a;b\r\n?\r\n0\r\n\r\n", 8, 7 + 8 + 7 + 3},
      {"5;q=\"a;b\"\r\nhello\r\n0\r\nX-Trailer: " + std::string(100, 't') + "\r\n\r\n", 11, 14},
      {"1\r\na\r\n1\r\nb\r\n" + std::string(40, '0') + "1\r\nc\r\n0\r\n\r\n", 43, 3 + 3 + 43 + 3},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{1} << 20}) {
      SCOPED_TRACE(c.body + " in pieces of " + std::to_string(piece));
      Reading reading = read(head + c.body, piece);
      EXPECT_TRUE(reading.complete);
      EXPECT_FALSE(reading.misframed);
      EXPECT_EQ(reading.longest, c.longest);
      EXPECT_EQ(reading.total, c.total);
    }
  }
  // A body framed by its length has no size lines, and a message after a
  // chunked one starts its count afresh.
  Reading plain = read("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n00000", 1);
  EXPECT_TRUE(plain.complete);
  EXPECT_EQ(plain.total, 0u);
  Reading second = read(head + "0005\r\nhello\r\n0\r\n\r\n" + head + "1\r\nx\r\n0\r\n\r\n", 4);
  EXPECT_EQ(second.longest, 3u);
  EXPECT_EQ(second.total, 6u);
}

// llhttp without its strict mode ends a chunk's data with any two bytes and
// a size line, or the trailers, with any byte after a CR, and even in it ends
// the trailers with a bare LF: each such end is found, by the measure or by
// llhttp's strict mode, wherever the bytes are split, while CRLF throughout
// (trailers too) and a chunk's data holding CRs and LFs of its own are sound.
TEST(ChunkSizeLines, FindsEveryEndThatIsNotCRLF) {
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string body;
    bool misframed;
  } cases[] = {
      {"CRLF throughout", "5\r\nhello\r\n0\r\n\r\n", false},
      {"data holding CR and LF", "4\r\n\r\n\r\n\r\n0\r\n\r\n", false},
      {"a trailer", "1\r\na\r\n0\r\nX-T: 1\r\n\r\n", false},
      {"data ended by a bare LF", "5\r\nhello\n00\r\n\r\n", true},
      {"data ended by CR and another byte", "5\r\nhello\r00\r\n\r\n", true},
      {"data ended by two other bytes", "5\r\nhello..0\r\n\r\n", true},
      {"a size line ended by CR and another byte", "5\r.hello\r\n0\r\n\r\n", true},
      {"the last size line ended by CR and another byte", "5\r\nhello\r\n0\r.\r\n", true},
      {"an extension ended by CR and another byte", "5;a=b\r.hello\r\n0\r\n\r\n", true},
      {"trailers ended by CR and another byte", "5\r\nhello\r\n0\r\n\r.", true},
      {"an empty trailer ended by CR and another byte", "5\r\nhello\r\n0\r\nX-T:\r.\r\n", true},
      {"a trailer folded over two lines", "1\r\na\r\n0\r\nX-T: 1\r\n 2\r\n\r\n", false},
      {"trailers ended by a bare LF", "5\r\nhello\r\n0\r\n\n", true},
      {"a trailer, then the trailers ended by a bare LF", "5\r\nhello\r\n0\r\nX-T: 1\r\n\n", true},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      EXPECT_EQ(read(head + c.body, piece).misframed, c.misframed);
    }
  }
}

}  // namespace
}  // namespace nurlo
