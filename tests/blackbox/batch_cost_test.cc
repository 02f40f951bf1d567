// What one batch of 4,000 tools/list (200 kB) costs the server, over stdio
// and over HTTP: the answers it builds stop at 4 MiB, the requests past that
// are refused under their ids instead of run, and the whole costs under a
// second of processor time more than a batch of as many pings, and 100 MB.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "testing/http_worker_process.h"
#include "testing/nurlo_process.h"
#include "testing/process_readings.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

constexpr int kMembers = 4000;
constexpr std::size_t kLongestAnswers = 4 * 1024 * 1024;

// Sends one message and returns the text of its answer.
using Exchange = std::function<std::optional<std::string>(const std::string& message)>;

void expectBatchBounded(pid_t server, const Exchange& exchange) {
  // The control: one tools/list, which also pays for what the first costs.
  auto one = exchange(R"({"jsonrpc":"2.0","id":"one","method":"tools/list"})");
  ASSERT_TRUE(one);
  const std::size_t listBytes = one->size();

  auto batchOf = [](const char* method) {
    std::string batch = "[";
    for (int id = 0; id < kMembers; ++id) {
      batch += fmt::format(R"({}{{"jsonrpc":"2.0","id":{},"method":"{}"}})", id ? "," : "", id, method);
    }
    return batch + "]";
  };
  const long pingTicksBefore = cpuTicks(server);
  ASSERT_TRUE(exchange(batchOf("ping")));
  const long pingTicks = cpuTicks(server) - pingTicksBefore;
  const std::string batch = batchOf("tools/list");
  ASSERT_LT(batch.size(), 250'000u);

  const long idleKiB = statusKiB(server, "VmHWM");
  const long ticksBefore = cpuTicks(server);
  auto answer = exchange(batch);
  const long ticks = cpuTicks(server) - ticksBefore;
  const long grownKiB = statusKiB(server, "VmHWM") - idleKiB;
  ASSERT_TRUE(answer);

  // Past what reading and answering as many pings costs, under a second.
  EXPECT_LT(ticks, pingTicks + ::sysconf(_SC_CLK_TCK))
      << "CPU ticks (" << ::sysconf(_SC_CLK_TCK) << " a second); " << pingTicks << " for the pings";
  EXPECT_LT(grownKiB, 100 * 1000) << "kB grown from " << idleKiB << " kB";

  const json answers = json::parse(*answer, nullptr, false);
  ASSERT_TRUE(answers.is_array()) << answer->substr(0, 300);
  std::set<int> named;
  int listed = 0;
  for (const json& member : answers) {
    named.insert(member.value("id", -1));
    if (member.contains("result")) {
      ++listed;
    } else {
      EXPECT_EQ(member["error"]["code"], -32600);
      EXPECT_EQ(member["error"]["message"],
                "Invalid Request: the answers to this batch are longer than 4 MiB, so this request in it was not "
                "run. Send it again on its own or in a smaller batch.");
    }
  }
  EXPECT_EQ(answers.size(), std::size_t{kMembers});
  EXPECT_EQ(named.size(), std::size_t{kMembers});
  EXPECT_GE(listed, 1);
  EXPECT_LE(std::size_t(listed), kLongestAnswers / listBytes + 1) << "of " << listBytes << " bytes each";

  // The server goes on serving.
  auto ping = exchange(R"({"jsonrpc":"2.0","id":"after","method":"ping"})");
  ASSERT_TRUE(ping);
  EXPECT_EQ(json::parse(*ping)["result"], json::object());
}

TEST(BatchCost, AStdioBatchOfManyToolListsStopsAtItsAnswersBound) {
  NurloProcess worker({});
  worker.request("initialize", initializeParams());
  expectBatchBounded(worker.pid(), [&](const std::string& message) {
    worker.sendLine(message);
    return worker.readLine(std::chrono::seconds(300));
  });
}

TEST(BatchCost, AnHTTPBatchOfManyToolListsStopsAtItsAnswersBound) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient client("127.0.0.1", worker.port());
  const std::string session = worker.initialize(client);
  ASSERT_FALSE(session.empty()) << worker.process().stderrText();
  expectBatchBounded(worker.process().pid(), [&](const std::string& message) -> std::optional<std::string> {
    client.send(worker.post(message, session));
    auto response = client.readResponse(std::chrono::seconds(300));
    if (!response) return std::nullopt;
    EXPECT_EQ(response->status, 200) << response->body.substr(0, 300);
    return response->body;
  });
}

}  // namespace
}  // namespace nurlo::testing
