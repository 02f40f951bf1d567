#include "support/request_head_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace nurlo {
namespace {

struct Reading {
  int requests = 0;  // taken whole
  bool misframed = false;
  bool folded = false;
};

// Reads what a client sent, `piece` bytes at a time, pausing at each head's
// end and each message's end as the server does.
Reading read(const std::string& bytes, size_t piece) {
  struct State {
    RequestHeadLines head;
    Reading reading;
  } state;
  llhttp_settings_t settings;
  llhttp_settings_init(&settings);
  settings.on_headers_complete = [](llhttp_t* p) { return static_cast<State*>(p->data)->head.headersComplete(); };
  settings.on_message_complete = [](llhttp_t* p) {
    auto& self = *static_cast<State*>(p->data);
    ++self.reading.requests;
    return self.head.messageComplete();
  };
  llhttp_t parser;
  llhttp_init(&parser, HTTP_REQUEST, &settings);
  parser.data = &state;
  for (size_t start = 0; start < bytes.size(); start += piece) {
    const char* at = bytes.data() + start;
    const char* end = at + std::min(piece, bytes.size() - start);
    for (;;) {
      const llhttp_errno_t status = llhttp_execute(&parser, at, static_cast<size_t>(end - at));
      const char* stop = status == HPE_OK ? end : llhttp_get_error_pos(&parser);
      state.head.took(std::string_view(at, static_cast<size_t>(stop - at)), status);
      state.reading.misframed = state.head.misframed();
      state.reading.folded = state.head.folded();
      if (state.reading.misframed || state.reading.folded) return state.reading;
      if (status == HPE_OK) break;
      // llhttp's strict mode refuses a CR and another byte itself.
      if (status != HPE_PAUSED) return Reading{.requests = state.reading.requests, .misframed = true};
      llhttp_resume(&parser);
      at = stop;
    }
  }
  return state.reading;
}

// Every line of a head, and every blank line before one, ends with CRLF and
// none is folded, however the bytes are split; a body may hold any byte.
TEST(RequestHeadLines, FindsEveryLineEndThatIsNotCRLFAndEveryFold) {
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: x\r\n";
  const std::string body = "\r\r\n\n \t";
  const std::string sound = head + "Content-Length: 6\r\n\r\n" + body;
  struct Case {
    const char* name;
    std::string bytes;
    int requests;  // taken whole before the first fault
    bool misframed;
    bool folded;
  } cases[] = {
      {"CRLF throughout, a body of CRs and LFs", sound + "\r\n\r\n" + sound, 2, false, false},
      {"a bare LF ending the request line", "GET / HTTP/1.1\nHost: x\r\n\r\n", 0, true, false},
      {"a bare LF ending the head", head + "\n", 0, true, false},
      {"a bare LF before a request", sound + "\n" + sound, 1, true, false},
      {"a bare CR before a request", sound + "\r" + sound, 1, true, false},
      {"a CR and another byte ending an empty value", head + "X:\rY: 1\r\n\r\n", 0, true, false},
      {"a CR and another byte at a line's start", head + "\rY: 1\r\n\r\n", 0, true, false},
      {"a line folded after a space", head + "X: 1\r\n 2\r\n\r\n", 0, false, true},
      {"a line folded after a tab", head + "X: 1\r\n\t2\r\n\r\n", 0, false, true},
      {"a second request's line folded", sound + head + "X: 1\r\n 2\r\n\r\n", 1, false, true},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      const Reading reading = read(c.bytes, piece);
      EXPECT_EQ(reading.requests, c.requests);
      EXPECT_EQ(reading.misframed, c.misframed);
      EXPECT_EQ(reading.folded, c.folded);
    }
  }
}

}  // namespace
}  // namespace nurlo
