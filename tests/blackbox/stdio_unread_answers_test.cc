// A stdio client that stops reading its answers: the worker stops reading and
// starting requests once more than 1 MiB of answers wait to be written, so its
// threads and memory stay bounded however many lines are written to it, and
// it answers every line once the client reads again.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "testing/nurlo_process.h"
#include "testing/process_readings.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr size_t kPageBytes = 50'000;

std::string readCall(int id) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"files_read",)"
                     R"("arguments":{{"path":"~/page.txt","maxBytes":{}}}}}}})",
                     id, kPageBytes);
}

// A load of lines, each answered by `answers` answers with the ids
// line * 100 + 0 .. answers - 1. While nobody reads, the worker takes at most
// `mostTaken` of its lines, and runs at most `mostRun` of its calls (none:
// what holds its answers is bounded apart).
struct Load {
  const char* name;
  int lines;
  int answers;
  std::string (*line)(int line);
  std::optional<int> mostTaken;
  std::optional<int> mostRun;
};

const Load kLoads[] = {
    // Calls: those that wait for a thread used to be read on without end,
    // and each that outlasted a moment to start a reader of its own.
    {"calls", 40'000, 1,
     [](int line) {
       return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"system_info",)"
                          R"("arguments":{{}}}}}})",
                          line * 100);
     },
     20'000, std::nullopt},
    // Lists, answered by the thread that reads.
    {"lists", 600, 1,
     [](int line) { return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/list"}})", line * 100); },
     std::nullopt, std::nullopt},
    // Batches of calls (800 kB of answers each), which run beside the
    // thread that reads; a batch's answer goes out once its last call is
    // done, so more of them run meanwhile.
    {"batches", 40, 16,
     [](int line) {
       std::string batch = "[";
       for (int member = 0; member < 16; ++member) batch += (member ? "," : "") + readCall(line * 100 + member);
       return batch + "]";
     },
     std::nullopt, 256},
    // Batches held open by a Wait until their answers go out together:
    // what they hold is bounded with the batches a worker holds open.
    {"batches holding a Wait", 150, 2,
     [](int line) {
       return fmt::format(R"([{{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"Wait",)"
                          R"("arguments":{{"seconds":0.2}}}}}},{}])",
                          line * 100, readCall(line * 100 + 1));
     },
     std::nullopt, std::nullopt},
};

// The calls a worker has run: its audit lines.
int callsRun(const std::string& home) {
  std::ifstream audit(home + "/.nurlo/audit/audit.jsonl");
  int lines = 0;
  for (std::string line; std::getline(audit, line);) ++lines;
  return lines;
}

class StdioUnreadAnswers : public ::testing::TestWithParam<Load> {};

// Waits until the worker has done all it will: quiet for a second (a tenth of
// a processor second at most, beside the main thread, which draws the agent
// cursor for a while after calls), at most two minutes. Meanwhile notes the
// highest resident size.
long awaitQuiet(pid_t pid) {
  long highest = 0;
  for (auto [ticks, since, start] = std::tuple{cpuTicksBesideMainThread(pid), Clock::now(), Clock::now()};
       Clock::now() - start < std::chrono::seconds(120);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    highest = std::max(highest, statusKiB(pid, "VmRSS"));
    if (Clock::now() - since < std::chrono::seconds(1)) continue;
    const long now = cpuTicksBesideMainThread(pid);
    if (now - ticks <= 10) break;
    ticks = now;
    since = Clock::now();
  }
  return std::max(highest, statusKiB(pid, "VmHWM"));
}

TEST_P(StdioUnreadAnswers, TheWorkerStopsTakingLinesAndAnswersEveryOneOnceRead) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the resident size says nothing of what the worker holds under the thread sanitizer";
#endif
  const Load& load = GetParam();
  // The release build idles at about 16 MB; the sanitizer build far above,
  // so its growth from idle is what is bounded: the calls at work, with what
  // the sanitizer keeps beside each of their answers as they are built.
  constexpr long kGrowthKiB = 160 * 1024;
  constexpr long kMostThreads = 100;
  std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") + std::string(":") : "";
  NurloProcess worker(NurloProcess::Options{
      .env = {{"ASAN_OPTIONS", sanitizer + "quarantine_size_mb=0:allocator_release_to_os_interval_ms=200"}}});
  worker.request("initialize", initializeParams());
  const pid_t pid = worker.pid();
  std::ofstream(worker.home() + "/page.txt") << std::string(kPageBytes, 'p');
  // What answering sets up on first use counts as idle.
  worker.sendLine(load.line(0));
  for (int answered = 0; answered < 1;) {
    auto line = worker.readLine(std::chrono::seconds(60));
    ASSERT_TRUE(line);
    answered += line->find(R"("id":0)") != std::string::npos;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int warmCalls = callsRun(worker.home());
  const long idle = statusKiB(pid, "VmRSS");
  ASSERT_GT(idle, 0);

  // Written from a thread of its own, as the worker stops reading.
  std::atomic<int> writtenLines = 0;
  std::thread writer([&] {
    for (int line = 1; line <= load.lines; ++line, ++writtenLines) worker.sendLine(load.line(line));
  });
  const long peak = awaitQuiet(pid);
  const long threads = statusKiB(pid, "Threads");
  const int run = callsRun(worker.home()) - warmCalls;
  const int written = writtenLines.load();
  // A line being written when the pipe filled is not counted as written.
  const int taken = written - unreadInput(pid) / static_cast<int>(load.line(written).size() + 1);
  const std::string figures =
      fmt::format("{} of {} lines taken, {} calls run; idle {} MB, peak {} MB, {} threads once quiet", taken,
                  load.lines, run, idle / 1024, peak / 1024, threads);
  EXPECT_LE(peak - idle, kGrowthKiB) << figures;
  EXPECT_LT(threads, kMostThreads) << figures;
  if (load.mostTaken) {
    EXPECT_LE(taken, *load.mostTaken) << figures;
  }
  if (load.mostRun) {
    EXPECT_LE(run, *load.mostRun) << figures;
  }
  RecordProperty("figures", figures);

  // Read again, the worker answers every request once.
  std::map<int, int> answered;
  const int expected = load.lines * load.answers;
  int got = 0;
  while (got < expected) {
    auto line = worker.readLine(std::chrono::seconds(60));
    if (!line) break;
    const json message = json::parse(*line, nullptr, false);
    for (const json& answer : message.is_array() ? message : json::array({message})) {
      const int id = answer.value("id", -1);
      if (id < 100) continue;
      ++answered[id];
      ++got;
      EXPECT_TRUE(answer.contains("result")) << answer.dump().substr(0, 300);
    }
  }
  writer.join();
  EXPECT_EQ(got, expected) << figures;
  EXPECT_EQ(answered.size(), static_cast<size_t>(expected)) << figures;
}

INSTANTIATE_TEST_SUITE_P(StdioWorker, StdioUnreadAnswers, ::testing::ValuesIn(kLoads),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::ranges::replace(name, ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace nurlo::testing
