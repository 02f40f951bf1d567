// What one batch of 4,000 tools/list (200 kB) costs the server, over stdio
// and over HTTP: the answers it builds stop at 4 MiB, the requests past that
// are refused under their ids instead of run, and the whole costs under a
// second of processor time more than a batch of as many pings, and 100 MB.
// A batch of millions of members is answered within 8 MiB, and batches held
// open by a call that waits count what they hold with the answers clients
// have not taken.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/http_worker_process.h"
#include "testing/nurlo_process.h"
#include "testing/cpu_time.h"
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

  // Past what reading and answering as many pings costs, under a second
  // (the thread sanitizer's build slows the same work as much as it does
  // elsewhere, and its shadow of what is held, with its threads' own state,
  // grows beside it).
  EXPECT_LT(ticks, pingTicks + kInstrumentedSlowdown * ::sysconf(_SC_CLK_TCK))
      << "CPU ticks (" << ::sysconf(_SC_CLK_TCK) << " a second); " << pingTicks << " for the pings";
  const long grownBoundKiB = kInstrumentedSlowdown > 1 ? 150 * 1000 : 100 * 1000;
  EXPECT_LT(grownKiB, grownBoundKiB) << "kB grown from " << idleKiB << " kB";

  const json answers = json::parse(*answer, nullptr, false);
  ASSERT_TRUE(answers.is_array()) << answer->substr(0, 300);
  std::set<int> named;
  int listed = 0;
  for (const json& member : answers) {
    named.insert(member.value("id", -1));
    if (member.contains("result")) {
      ++listed;
    } else {
      EXPECT_EQ(member["error"]["code"], -32002);
      EXPECT_EQ(member["error"]["message"],
                "Too much in one batch: the answers to this batch are longer than 4 MiB, so this request was not run. "
                "Send it again on its own or in a smaller batch.");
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


// `member` (its id, when it has one, numbered from `firstId`) repeated into a
// batch of at most 4 MiB, after `head` (members and their commas).
std::string batchUpTo4MiB(const std::string& head, const std::string& member, int firstId = 0) {
  std::string batch = "[" + head;
  for (int id = firstId;; ++id) {
    std::string next = fmt::format(fmt::runtime(member), id);
    if (batch.size() + next.size() + 2 > kLongestAnswers) break;
    batch += (batch.back() == '[' || batch.back() == ',' ? "" : ",") + next;
  }
  return batch + "]";
}

// What a 4 MiB batch of pings costs the server, measured beside the batch it
// is held to: a loaded machine (shared caches, lower clocks) and the
// sanitizers stretch both alike, where a bound in seconds failed at load 14
// to 30 with one and a half to three times its second.
long pingBatchTicks(pid_t server, const Exchange& exchange) {
  const long before = cpuTicks(server);
  EXPECT_TRUE(exchange(batchUpTo4MiB("", R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})")));
  return cpuTicks(server) - before;
}

// A batch of millions of members costs within a few times what as many bytes
// of pings cost (up to three and a half times in a release build, about as
// much under the address sanitizer; before, such a batch took minutes), and a
// fifth of a second for the clock's ticks of a hundredth.
void expectAnsweredWithin8MiB(pid_t server, const std::string& name, const std::string& batch,
                              const Exchange& exchange) {
  constexpr long kTimesThePings = 5;
  const long pingTicks = pingBatchTicks(server, exchange);
  const long before = cpuTicks(server);
  auto answer = exchange(batch);
  const long ticks = cpuTicks(server) - before;
  ASSERT_TRUE(answer);
  EXPECT_LE(answer->size(), 8u * 1024 * 1024);
  const std::string figures =
      fmt::format("{} ticks, {} for as many bytes of pings ({} a second)", ticks, pingTicks, ::sysconf(_SC_CLK_TCK));
  EXPECT_LE(ticks, kTimesThePings * pingTicks + ::sysconf(_SC_CLK_TCK) / 5) << figures;
  ::testing::Test::RecordProperty("figures, " + name, figures);
  const json answers = json::parse(*answer, nullptr, false);
  ASSERT_TRUE(answers.is_array()) << answer->substr(0, 300);
  EXPECT_NE(answers.back()["error"].value("message", "").find("so the rest of it has no answer here: "),
            std::string::npos)
      << answers.back().dump();
  auto ping = exchange(R"({"jsonrpc":"2.0","id":"after","method":"ping"})");
  ASSERT_TRUE(ping);
  EXPECT_EQ(json::parse(*ping)["result"], json::object());
}

TEST(BatchCost, AStdioLineOfMillionsOfMembersIsAnsweredWithin8MiB) {
  NurloProcess worker({});
  worker.request("initialize", initializeParams());
  const Exchange exchange = [&](const std::string& message) {
    worker.sendLine(message);
    return worker.readLine(std::chrono::seconds(300));
  };
  for (const char* member : {"1", "{{}}", "[[]]"}) {
    SCOPED_TRACE(member);
    const std::string name = "members " + fmt::format(fmt::runtime(member), 0);
    expectAnsweredWithin8MiB(worker.pid(), name, batchUpTo4MiB("", member), exchange);
  }
}

TEST(BatchCost, AnHTTPBatchOfListsAndPingsIsAnsweredWithin8MiB) {
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient client("127.0.0.1", worker.port());
  const std::string session = worker.initialize(client);
  ASSERT_FALSE(session.empty()) << worker.process().stderrText();
  std::string lists;
  for (int id = 0; id < 110; ++id) lists += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/list"}},)", id);
  const std::string batch = batchUpTo4MiB(lists, R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", 110);
  ASSERT_GT(batch.size(), 4'000'000u);
  const Exchange exchange = [&](const std::string& message) -> std::optional<std::string> {
    client.send(worker.post(message, session));
    auto response = client.readResponse(std::chrono::seconds(300));
    if (!response) return std::nullopt;
    EXPECT_EQ(response->status, 200) << response->body.substr(0, 300);
    return response->body;
  };
  expectAnsweredWithin8MiB(worker.process().pid(), "lists and pings", batch, exchange);
}

// Batches whose answers pass 4 MiB behind a Wait of two minutes, each on a
// connection of its own: what they hold counts with the answers clients have
// not taken (64 MiB in all), so the server's resident size stays under
// 160 MiB while the Waits run, and what they held is let go once their
// client closes its connections.
TEST(BatchCost, BatchesHeldOpenByAWaitCountWhatTheyHold) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the resident size says nothing of what the worker holds under the thread sanitizer";
#endif
  constexpr int kBatches = 100;
  // The release build idles at about 16 MB; the sanitizer build far above,
  // so its growth from idle is what is bounded. Once the connections have
  // closed, the sessions and their Waits still hold some 40 MB under the
  // sanitizer; the answers' 64 MiB are let go.
  constexpr long kHeldAllowanceKiB = (160 - 16) * 1024;
  constexpr long kAfterCloseAllowanceKiB = 64 * 1024;
  std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") + std::string(":") : "";
  HTTPWorkerProcess worker({}, "http",
                           {{"ASAN_OPTIONS", sanitizer + "quarantine_size_mb=0:allocator_release_to_os_interval_ms=200"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  const pid_t pid = worker.process().pid();

  std::string lists;
  for (int id = 2; id < 112; ++id) lists += fmt::format(R"(,{{"jsonrpc":"2.0","id":{},"method":"tools/list"}})", id);
  const std::string held =
      R"([{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Wait","arguments":{"seconds":120}}})" +
      lists + "]";
  ASSERT_LT(held.size(), 6'000u);
  std::vector<std::unique_ptr<HTTPTestClient>> clients;
  std::vector<std::string> sessions;
  for (int i = 0; i < kBatches; ++i) {
    auto& client = clients.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
    sessions.push_back(worker.initialize(*client, fmt::format("holder-{}", i)));
    ASSERT_FALSE(sessions.back().empty()) << worker.process().stderrText();
  }
  // What answering the lists sets up on first use counts as idle.
  {
    HTTPTestClient warm("127.0.0.1", worker.port());
    auto answer = warm.exchange(worker.post("[" + lists.substr(1) + "]", sessions.front()));
    ASSERT_TRUE(answer);
    ASSERT_GT(answer->body.size(), kLongestAnswers) << answer->body.substr(0, 300);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long idle = statusKiB(pid, "VmRSS");
  ASSERT_GT(idle, 0);

  for (int i = 0; i < kBatches; ++i) clients[i]->send(worker.post(held, sessions[i]));
  // The server has built all it will once it has been quiet for a second (a
  // tenth of a CPU second at most).
  long highest = idle;
  const auto start = std::chrono::steady_clock::now();
  for (auto [ticks, since] = std::pair{cpuTicks(pid), start};
       std::chrono::steady_clock::now() - start < std::chrono::seconds(60);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    highest = std::max(highest, statusKiB(pid, "VmRSS"));
    if (std::chrono::steady_clock::now() - since < std::chrono::seconds(1)) continue;
    const long now = cpuTicks(pid);
    if (now - ticks <= 10) break;
    ticks = now;
    since = std::chrono::steady_clock::now();
  }
  const long peak = std::max(highest, statusKiB(pid, "VmHWM"));
  clients.clear();
  long after = statusKiB(pid, "VmRSS");
  for (auto closed = std::chrono::steady_clock::now();
       after - idle > kAfterCloseAllowanceKiB && std::chrono::steady_clock::now() - closed < std::chrono::seconds(20);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    after = statusKiB(pid, "VmRSS");
  }
  const std::string figures =
      fmt::format("idle {} MB, peak {} MB while the Waits ran, {} MB after the connections closed", idle / 1024,
                  peak / 1024, after / 1024);
  EXPECT_LE(peak - idle, kHeldAllowanceKiB) << figures;
  EXPECT_LE(after - idle, kAfterCloseAllowanceKiB) << figures;
  RecordProperty("figures", figures);

  HTTPTestClient next("127.0.0.1", worker.port());
  auto answer = next.exchange(worker.post(R"({"jsonrpc":"2.0","id":"after","method":"ping"})", sessions.front()));
  ASSERT_TRUE(answer) << worker.process().stderrText();
  EXPECT_EQ(answer->status, 200) << answer->body;
}

// Calls that run at once and each answer about 1.2 MB (a file of 200 kB of
// vertical tabs, each written \u000b) finish past the bound, which the
// batch's tools/list take it past meanwhile: the answers that come once the
// batch's answers have passed it say so in a line each, under each call's own
// id however long that is written (305 bytes and more: plain text, CJK
// characters, escaped line feeds), rather than carrying their results.
void expectRunningCallsBounded(const std::string& home, const Exchange& exchange) {
  {
    std::ofstream file(home + "/tabs.txt", std::ios::binary);
    file << std::string(200'000, '\v');
  }
  constexpr int kCalls = 30;
  const std::string shapes[] = {std::string(300, 'i'), [] {
                                  std::string cjk;
                                  for (int i = 0; i < 100; ++i) cjk += "\u754c";
                                  return cjk;
                                }(),
                                [] {
                                  std::string feeds;
                                  for (int i = 0; i < 150; ++i) feeds += "\\n";
                                  return feeds;
                                }()};
  std::set<json> ids;
  std::string batch = "[";
  for (int call = 0; call < kCalls; ++call) {
    const std::string id = fmt::format(R"("{:03}{}")", call, shapes[call % std::size(shapes)]);
    ids.insert(json::parse(id));
    batch += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"files_read",)"
                         R"("arguments":{{"path":"~/tabs.txt"}}}}}},)",
                         id);
  }
  for (int list = 0; list < 110; ++list) {
    batch += fmt::format(R"({}{{"jsonrpc":"2.0","id":{},"method":"tools/list"}})", list ? "," : "", list);
  }
  auto answer = exchange(batch + "]");
  ASSERT_TRUE(answer);
  EXPECT_LE(answer->size(), 8u * 1024 * 1024);
  const json answers = json::parse(*answer, nullptr, false);
  ASSERT_TRUE(answers.is_array()) << answer->substr(0, 300);
  // Each call is answered with what it gave, or says whether it ran: a
  // call refused as busy or past the bound did not, one left out did.
  std::map<json, int> answered;
  int leftOut = 0;
  for (const json& member : answers) {
    if (!member["id"].is_number()) ++answered[member["id"]];
    if (member.contains("result")) {
      EXPECT_FALSE(member["result"].value("isError", false)) << member.dump().substr(0, 300);
      continue;
    }
    const std::string message = member["error"].value("message", "");
    const bool ran = message.find("left out, though it was run") != std::string::npos;
    leftOut += ran;
    EXPECT_TRUE(message.find("not run") != std::string::npos || message.starts_with("Session busy") || ran)
        << message;
    if (ran) {
      EXPECT_EQ(member["error"]["code"], -32001) << message;
    }
  }
  EXPECT_GT(leftOut, 0);
  EXPECT_EQ(answered[nullptr], 0);
  for (const json& id : ids) EXPECT_EQ(answered[id], 1) << id.dump().substr(0, 40);
}

TEST(BatchCost, CallsRunningAtOnceInABatchAnswerWithin8MiB) {
  {
    SCOPED_TRACE("stdio");
    NurloProcess worker(NurloProcess::Options{.env = {{"QORVEL_CONFIRM", "allow"}}});
    worker.request("initialize", initializeParams());
    expectRunningCallsBounded(worker.home(), [&](const std::string& message) {
      worker.sendLine(message);
      return worker.readLine(std::chrono::seconds(300));
    });
  }
  SCOPED_TRACE("HTTP");
  HTTPWorkerProcess worker({}, "http", {{"QORVEL_CONFIRM", "allow"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient client("127.0.0.1", worker.port());
  const std::string session = worker.initialize(client);
  ASSERT_FALSE(session.empty()) << worker.process().stderrText();
  expectRunningCallsBounded(worker.process().home(), [&](const std::string& message) -> std::optional<std::string> {
    client.send(worker.post(message, session));
    auto response = client.readResponse(std::chrono::seconds(300));
    if (!response) return std::nullopt;
    EXPECT_EQ(response->status, 200) << response->body.substr(0, 300);
    return response->body;
  });
}

// The lines of the audit, rotated files and all.
size_t auditLineCount(const std::string& home) {
  size_t lines = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/.nurlo/audit", error)) {
    std::ifstream file(entry.path(), std::ios::binary);
    lines += std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n');
  }
  return lines;
}

// Waits until the process's threads but the main one have spent next to no
// processor time for half a second (its calls have ended), at most a minute.
void awaitQuiet(pid_t pid) {
  const auto start = std::chrono::steady_clock::now();
  for (long ticks = cpuTicksBesideMainThread(pid); std::chrono::steady_clock::now() - start < std::chrono::seconds(60);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long now = cpuTicksBesideMainThread(pid);
    if (now - ticks <= 2) return;
    ticks = now;
  }
}

// A 4 MiB batch of calls each followed by its own cancellation drops every
// answer it could: what it begins still counts. It costs within twice what
// a 4 MiB batch of pings costs, and adds at most 1,024 lines to the audit.
// The main thread is not counted: after any call it draws the agent cursor
// 60 times a second until the cursor hides 12 s later, which costs the same
// after one call as after 256, and more the slower the machine.
void expectCancelledCallsBounded(pid_t server, const std::string& home, const Exchange& exchange) {
  const std::string pings = batchUpTo4MiB("", R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})");
  const std::string pairs = batchUpTo4MiB(
      "", R"({{"jsonrpc":"2.0","id":{0},"method":"tools/call","params":{{"name":"system_info","arguments":{{}}}}}},)"
          R"({{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{0}}}}})");
  ASSERT_GT(pairs.size(), 4'000'000u);
  const long pingsBefore = cpuTicksBesideMainThread(server);
  ASSERT_TRUE(exchange(pings));
  const long pingTicks = cpuTicksBesideMainThread(server) - pingsBefore;

  const size_t linesBefore = auditLineCount(home);
  const long before = cpuTicksBesideMainThread(server);
  exchange(pairs);
  awaitQuiet(server);
  const long ticks = cpuTicksBesideMainThread(server) - before;
  const size_t added = auditLineCount(home) - linesBefore;
  EXPECT_LE(added, 1024u);
#if !defined(__SANITIZE_THREAD__)
  EXPECT_LE(ticks, 2 * pingTicks + ::sysconf(_SC_CLK_TCK) / 2)
      << "CPU ticks (" << ::sysconf(_SC_CLK_TCK) << " a second); " << pingTicks << " for the pings";
#endif
  ::testing::Test::RecordProperty(
      "figures", fmt::format("pings {} ticks, calls and cancellations {} ticks, {} audit lines added", pingTicks,
                             ticks, added));
  auto ping = exchange(R"({"jsonrpc":"2.0","id":"after","method":"ping"})");
  ASSERT_TRUE(ping);
  EXPECT_EQ(json::parse(*ping)["result"], json::object());
}

TEST(BatchCost, ABatchThatCancelsItsOwnCallsCostsWhatOtherBatchesCost) {
  {
    SCOPED_TRACE("stdio");
    NurloProcess worker({});
    worker.request("initialize", initializeParams());
    // Each message is followed by a ping, whose answer comes once the
    // message has been read whole: a batch of cancelled calls may have none.
    int sent = 0;
    expectCancelledCallsBounded(worker.pid(), worker.home(), [&](const std::string& message) {
      const std::string after = fmt::format("after-{}", ++sent);
      worker.sendLine(message);
      worker.send({{"jsonrpc", "2.0"}, {"id", after}, {"method", "ping"}});
      std::optional<std::string> answer;
      for (auto line = worker.readLine(std::chrono::seconds(300)); line; line = worker.readLine(std::chrono::seconds(300))) {
        const json read = json::parse(*line, nullptr, false);
        if (read.is_object() && read.value("id", json()) == after) return answer ? answer : line;
        answer = line;
      }
      return answer;
    });
  }
  SCOPED_TRACE("HTTP");
  HTTPWorkerProcess worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient client("127.0.0.1", worker.port());
  const std::string session = worker.initialize(client);
  ASSERT_FALSE(session.empty()) << worker.process().stderrText();
  expectCancelledCallsBounded(worker.process().pid(), worker.process().home(),
                              [&](const std::string& message) -> std::optional<std::string> {
                                client.send(worker.post(message, session));
                                auto response = client.readResponse(std::chrono::seconds(300));
                                if (!response) return std::nullopt;
                                return response->body;
                              });
}

// Lines of a stdio client, each a batch held open by a call that waits (a
// Wait, a wait_for_element that finds nothing) behind 110 tools/list: the
// batches one worker holds count together, so that past their bound the
// newest batch's requests are refused and answered at once, and the worker
// stays under 256 MiB resident however many lines come.
TEST(BatchCost, StdioBatchesHeldOpenCountTogether) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the resident size says nothing of what the worker holds under the thread sanitizer";
#endif
  constexpr int kLines = 300;
  // The release build idles at about 16 MB; the sanitizer build far above,
  // so its growth from idle is what is bounded.
  constexpr long kGrowthKiB = (256 - 16) * 1024;
  std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") + std::string(":") : "";
  NurloProcess worker(NurloProcess::Options{
      .env = {{"ASAN_OPTIONS", sanitizer + "quarantine_size_mb=0:allocator_release_to_os_interval_ms=200"}}});
  worker.request("initialize", initializeParams());
  const pid_t pid = worker.pid();
  std::string lists;
  for (int id = 2; id < 112; ++id) lists += fmt::format(R"(,{{"jsonrpc":"2.0","id":{},"method":"tools/list"}})", id);
  // What answering the lists sets up on first use counts as idle.
  worker.sendLine("[" + lists.substr(1) + "]");
  ASSERT_TRUE(worker.readLine(std::chrono::seconds(300)));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long idle = statusKiB(pid, "VmRSS");
  ASSERT_GT(idle, 0);

  const std::string holders[] = {
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Wait","arguments":{"seconds":40}}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait_for_element",)"
      R"("arguments":{"title":"never-there","timeout":40}}})",
  };
  // Written from a thread of its own: the worker answers the lines it refuses
  // as it reads them, and would stop reading while nobody takes the answers.
  std::atomic<bool> written = false;
  std::thread writer([&] {
    for (int line = 0; line < kLines; ++line) worker.sendLine("[" + holders[line % 2] + lists + "]");
    written = true;
  });
  long highest = idle;
  int answered = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto [ticks, since] = std::pair{cpuTicks(pid), start};
       std::chrono::steady_clock::now() - start < std::chrono::seconds(120);) {
    while (worker.readLine(std::chrono::milliseconds(50))) ++answered;
    highest = std::max(highest, statusKiB(pid, "VmRSS"));
    if (!written || std::chrono::steady_clock::now() - since < std::chrono::seconds(1)) continue;
    const long now = cpuTicks(pid);
    if (now - ticks <= 10) break;
    ticks = now;
    since = std::chrono::steady_clock::now();
  }
  writer.join();
  const long peak = std::max(highest, statusKiB(pid, "VmHWM"));
  const std::string figures = fmt::format("idle {} MB, peak {} MB while the waits ran, {} of {} lines answered",
                                          idle / 1024, peak / 1024, answered, kLines);
  EXPECT_LE(peak - idle, kGrowthKiB) << figures;
  EXPECT_GE(answered, kLines - 16) << figures;
  RecordProperty("figures", figures);
}

}  // namespace
}  // namespace nurlo::testing
