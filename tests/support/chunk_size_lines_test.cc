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
  for (size_t start = 0; start < message.size(); start += piece) {
    const char* at = message.data() + start;
    const char* end = at + std::min(piece, message.size() - start);
    for (;;) {
      llhttp_errno_t status = llhttp_execute(&parser, at, static_cast<size_t>(end - at));
      const char* stop = status == HPE_PAUSED ? llhttp_get_error_pos(&parser) : end;
      if (!state.lines.took(static_cast<size_t>(stop - at), status)) {
        EXPECT_EQ(status, HPE_OK) << llhttp_get_error_reason(&parser);
        break;
      }
      llhttp_resume(&parser);
      at = stop;
    }
  }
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

}  // namespace
}  // namespace nurlo
