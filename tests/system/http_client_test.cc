#include "system/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "testing/raw_http_server.h"

namespace nurlo {
namespace {

// Whatever a reply sends beside its body without end (trailer fields after
// the last chunk, a chunk's size line: extensions, leading zeros, bare
// semicolons, which no callback of the parser sees) counts against the bound
// on its head: the reply is refused once it passes, and the client reads no
// further.
TEST(HttpClient, WhatAReplySendsBesideItsBodyCountsAgainstItsHead) {
  constexpr size_t kEndless = 200 * 1024 * 1024;
  struct Case {
    const char* name;
    // Each call gives the next megabyte or so of the reply after its head.
    std::function<std::string()> block;
    std::string start;
  };
  const Case cases[] = {
      {"trailer fields after the last chunk",
       [] {
         std::string block;
         while (block.size() < 1024 * 1024) block += "X-Trailer: " + std::string(1000, 't') + "\r\n";
         return block;
       },
       "5\r\nhello\r\n0\r\n"},
      {"one chunk's extension without end", [] { return std::string(1024 * 1024, 'e'); }, "5;"},
      {"an extension on every chunk",
       [] {
         std::string block;
         while (block.size() < 1024 * 1024) block += "1;e=" + std::string(1000, 'e') + "\r\nx\r\n";
         return block;
       },
       ""},
      {"one chunk's size of leading zeros without end", [] { return std::string(1024 * 1024, '0'); }, ""},
      {"the last chunk's size of leading zeros without end", [] { return std::string(1024 * 1024, '0'); },
       "5\r\nhello\r\n"},
      {"bare semicolons without end", [] { return std::string(1024 * 1024, ';'); }, "5"},
      {"a size line of zeros on every chunk",
       [] {
         std::string block;
         while (block.size() < 1024 * 1024) block += std::string(1000, '0') + "1\r\nx\r\n";
         return block;
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<size_t> sent = 0;
    testing::RawHttpServer server([&](testing::RawHttpServer::Connection& connection, int) {
      connection.readRequest();
      if (!connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + c.start)) return;
      const std::string block = c.block();
      while (sent < kEndless && connection.send(block)) sent += block.size();
    });
    auto url = WebUrl::parse(server.endpoint() + "/");
    ASSERT_TRUE(url);
    HttpRequest request{.url = *url, .addresses = {"127.0.0.1"}};
    request.connect = [](const std::string& address, uint16_t port) { return FetchEndpoint{address, port}; };
    const auto reply = HttpClient::send(request);
    ASSERT_FALSE(reply) << reply->body.substr(0, 60);
    EXPECT_EQ(reply.error(), "The server's reply sent more than 1 MiB of headers, chunk size lines and trailers.");
    EXPECT_LT(sent.load(), size_t{32} * 1024 * 1024) << "the client read on";
  }
}

// A chunked reply whose chunks or size lines end other than with CRLF is no
// reply: a reader that takes a bare LF (or any two bytes) for their end reads
// other data from it, so what the client would hand on is refused instead.
TEST(HttpClient, AChunkedReplyEndsEachChunkAndSizeLineWithCRLF) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"data ended by a bare LF", "5\r\nhello\n10\r\n\r\n"},
      {"data ended by two other bytes", "5\r\nhello..0\r\n\r\n"},
      {"a size line ended by CR and another byte", "5\r.hello\r\n0\r\n\r\n"},
      {"trailers ended by CR and another byte", "5\r\nhello\r\n0\r\n\r."},
      {"trailers ended by a bare LF", "5\r\nhello\r\n0\r\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RawHttpServer server([&](testing::RawHttpServer::Connection& connection, int) {
      connection.readRequest();
      connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + c.body);
    });
    auto url = WebUrl::parse(server.endpoint() + "/");
    ASSERT_TRUE(url);
    HttpRequest request{.url = *url, .addresses = {"127.0.0.1"}};
    request.connect = [](const std::string& address, uint16_t port) { return FetchEndpoint{address, port}; };
    const auto reply = HttpClient::send(request);
    ASSERT_FALSE(reply) << reply->body;
    EXPECT_EQ(reply.error(),
              "The server's reply is not valid HTTP (a chunk or a chunk's size line does not end with CRLF).");
  }
}

// A reply's head is framed as a request's is: a CR and another byte where a
// line ends is taken for a space by one reader and for the line's end by
// another, so the reply is refused; so is a CR or an LF alone before its
// status line, the first or the one after an interim reply, which llhttp
// would pass over. Blank lines ended with CRLF there, and interim replies,
// are read past.
TEST(HttpClient, AReplysHeadEndsEachLineWithCRLF) {
  const std::pair<std::string, bool> heads[] = {
      {"HTTP/1.1 200 OK\r\nX-A:\rContent-Length: 5\r\n\r\nhello", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r.hello", false},
      {"\rHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false},
      {"\r\rHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false},
      {"\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false},
      {"\r\n\rHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false},
      {"HTTP/1.1 100 Continue\r\n\r\n\rHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false},
      {"HTTP/1.1 100 Continue\r\n\r\n\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false},
      {"\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true},
  };
  for (const auto& [head, sound] : heads) {
    SCOPED_TRACE(head);
    testing::RawHttpServer server([&](testing::RawHttpServer::Connection& connection, int) {
      connection.readRequest();
      connection.send(head);
    });
    auto url = WebUrl::parse(server.endpoint() + "/");
    ASSERT_TRUE(url);
    HttpRequest request{.url = *url, .addresses = {"127.0.0.1"}};
    request.connect = [](const std::string& address, uint16_t port) { return FetchEndpoint{address, port}; };
    const auto reply = HttpClient::send(request);
    if (sound) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->status, 200);
      EXPECT_EQ(reply->body, "hello");
      continue;
    }
    ASSERT_FALSE(reply) << reply->body;
    EXPECT_EQ(reply.error(), "The server's reply is not valid HTTP (a line of its head does not end with CRLF).");
  }
}

}  // namespace
}  // namespace nurlo
