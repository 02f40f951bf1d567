// What reading a client's messages over streamable HTTP costs the server:
// bodies of 200 kB in repeated shapes, sent whole or in one-byte chunks, to
// start a session or within one, each take processor time in proportion to
// their length, far below what a cost growing faster than it would take.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/http_worker_process.h"
#include "testing/process_readings.h"
#include "testing/repeated_text.h"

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

}  // namespace
}  // namespace nurlo::testing
