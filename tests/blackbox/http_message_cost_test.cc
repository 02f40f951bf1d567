// What reading a client's messages over streamable HTTP costs the server:
// bodies of 200 kB in repeated shapes, sent whole or in one-byte chunks, to
// start a session or within one, each take processor time in proportion to
// their length, far below what a cost growing faster than it would take.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "testing/http_worker_process.h"
#include "testing/process_readings.h"
#include "testing/repeated_text.h"
#include "testing/temp_dir.h"
#include "testing/test_certificate.h"

namespace nurlo::testing {
namespace {

// The body in chunks of one byte, each with an extension, as a request's
// raw bytes.
std::string chunked(const HTTPWorkerProcess& worker, const std::string& body, const std::string& session) {
  std::string text = "POST /mcp HTTP/1.1\r\n";
  for (const auto& [name, value] : worker.post("", session).headers) text += name + ": " + value + "\r\n";
  text += "Transfer-Encoding: chunked\r\n\r\n";
  for (char c : body) text += std::string("1;x=y\r\n") + c + "\r\n";
  return text + "0\r\n\r\n";
}

TEST(HTTPMessageCost, BodiesOfRepeatedShapesAreReadInTimeProportionalToTheirLength) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient owner("127.0.0.1", worker.port());
  const std::string session = worker.initialize(owner);
  ASSERT_FALSE(session.empty()) << worker.process().stderrText();

  const std::size_t bytes = 200'000;
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string pieces[] = {"[", "{", "[],", R"({"a":)", R"({"a":1,)", R"("\u0000)", R"(\ud800)", "1,", " ",
                                R"("a",)", ping + ","};
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  for (const std::string& piece : pieces) {
    const std::string shape = testing::repeatedTo(piece, bytes);
    const std::string bodies[] = {
        shape,
        "[" + shape + "]",
        "[" + testing::repeatedTo(ping + ",", bytes) + ping + "]",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"system_info","arguments":{"a":)" +
            nlohmann::json(shape).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}}}",
    };
    const long before = cpuTicks(worker.process().pid());
    for (const std::string& body : bodies) {
      for (const std::optional<std::string>& in : {std::optional<std::string>(), std::optional(session)}) {
        HTTPTestClient client("127.0.0.1", worker.port());
        auto answer = client.exchange(worker.post(body, in));
        ASSERT_TRUE(answer) << piece << ": " << worker.process().stderrText();
      }
    }
    HTTPTestClient client("127.0.0.1", worker.port());
    client.sendRaw(chunked(worker, shape, session));
    ASSERT_TRUE(client.readResponse(std::chrono::seconds(60))) << piece;
    const long ticks = cpuTicks(worker.process().pid()) - before;
    EXPECT_LT(ticks, 10 * perSecond) << piece << ": CPU ticks (" << perSecond << " a second)";
  }
}

// A chunk's size line reaches no callback of the parser: a POST whose
// chunked body began with a size of gigabytes of leading zeros was read until
// the 30 s read time-out (9.2 GB, 27.5 s of processor). Each size line is
// bounded: 200 MB of zeros or of bare semicolons are refused at once, over
// either transport, and the client gets no further than the sockets hold.
TEST(HTTPMessageCost, AChunkSizeLineWithoutEndIsRefusedAtOnce) {
  constexpr size_t kEndless = 200 * 1024 * 1024;
  // TLS writes to the socket without MSG_NOSIGNAL: the server's close must
  // end a write, not this process.
  struct IgnoredBrokenPipe {
    void (*before)(int) = ::signal(SIGPIPE, SIG_IGN);
    ~IgnoredBrokenPipe() { ::signal(SIGPIPE, before); }
  } ignored;
  TempDir folder;
  const TestCertificate pair = writeSelfSignedCertificate(folder.path());
  struct Transport {
    const char* scheme;
    std::vector<std::string> args;
    std::optional<HTTPTestClient::TLS> tls;
  };
  const Transport transports[] = {{"http", {}, std::nullopt},
                                  {"https", {"--ssl-certfile", pair.certFile, "--ssl-keyfile", pair.keyFile}, HTTPTestClient::TLS{}}};
  struct Shape {
    const char* name;
    std::string start;
    char repeated;
  };
  const Shape shapes[] = {{"leading zeros", "", '0'}, {"bare semicolons", "5", ';'}};
  std::string figures;
  for (const Transport& transport : transports) {
    HTTPWorkerProcess worker(transport.args, transport.scheme);
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(fmt::format("{} over {}", shape.name, transport.scheme));
      HTTPTestClient client("127.0.0.1", worker.port(), transport.tls);
      ASSERT_TRUE(client.connected());
      std::string head = "POST /mcp HTTP/1.1\r\n";
      for (const auto& [name, value] : worker.post("").headers) head += name + ": " + value + "\r\n";
      const long before = cpuTicks(worker.process().pid());
      // Written until the server closes the connection (the answer waits
      // meanwhile), or all 200 MB are taken.
      size_t sent = 0;
      if (client.sendRaw(head + "Transfer-Encoding: chunked\r\n\r\n" + shape.start)) {
        const std::string block(1024 * 1024, shape.repeated);
        while (sent < kEndless && client.sendRaw(block)) sent += block.size();
      }
      auto answer = client.readResponse(std::chrono::seconds(60));
      const long ticks = cpuTicks(worker.process().pid()) - before;
      ASSERT_TRUE(answer) << "no answer after " << sent << " bytes";
      EXPECT_EQ(answer->status, 400);
      EXPECT_EQ(answer->errorMessage(), "Invalid Request: Bad Request: a chunk's size line is longer than 64 bytes");
      EXPECT_LT(sent, size_t{32} * 1024 * 1024) << "the server read on";
      figures += fmt::format("{} over {}: {} bytes sent, {} ticks; ", shape.name, transport.scheme, sent, ticks);
    }
  }
  RecordProperty("figures", figures);
}

// Size lines within their bound still come one per byte of body: a POST of
// 4 MiB in one-byte chunks, each size line 64 bytes of leading zeros, was 281
// MB on the wire, all read and answered, at 40 times the processor time of
// the same body sent whole. The lines count with the head, however short each
// is; a body in chunks of a few kilobytes is read as before.
TEST(HTTPMessageCost, ChunkSizeLinesCountWithTheHead) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient owner("127.0.0.1", worker.port());
  const std::string session = worker.initialize(owner);
  ASSERT_FALSE(session.empty()) << worker.process().stderrText();
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"pad":")" +
                           std::string(200'000, 'p') + R"("}}})";
  struct Shape {
    const char* name;
    size_t chunk;
    size_t lineWidth;  // the size line's digits, padded with leading zeros
    bool refused;
  };
  const Shape shapes[] = {
      {"one-byte chunks, short lines", 1, 1, true},
      {"one-byte chunks, lines of 62 digits", 1, 62, true},
      {"8-byte chunks, short lines", 8, 1, true},
      {"4 KiB chunks", 4096, 1, false},
      {"4 KiB chunks, lines of 62 digits", 4096, 62, false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::string text = "POST /mcp HTTP/1.1\r\n";
    for (const auto& [name, value] : worker.post("", session).headers) text += name + ": " + value + "\r\n";
    text += "Transfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < ping.size(); at += shape.chunk) {
      const std::string piece = ping.substr(at, shape.chunk);
      text += fmt::format("{:0>{}x}\r\n", piece.size(), shape.lineWidth) + piece + "\r\n";
    }
    text += "0\r\n\r\n";
    HTTPTestClient client("127.0.0.1", worker.port());
    client.sendRaw(text);
    auto answer = client.readResponse(std::chrono::seconds(60));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, shape.refused ? 400 : 200) << answer->body.substr(0, 300);
    if (shape.refused && answer->status == 400) {
      EXPECT_EQ(answer->errorMessage(),
                "Invalid Request: Bad Request: the chunks' size lines, with the headers, pass 65536 bytes; send the "
                "body in fewer chunks");
    }
  }
}

}  // namespace
}  // namespace nurlo::testing
