// What batches cost a server: its processor time, the growth of its peak
// resident size, and the size of the answer, for
//  - a stdio batch of 4,000 tools/list (about 200 kB), against as many pings;
//  - one 4 MiB stdio line of [1,1,...] (two million invalid members);
//  - an HTTP batch of 110 tools/list and 93,331 pings (4 MiB);
//  - a 4 MiB stdio batch of tool calls each followed by its own cancellation
//    (23,000 pairs of system_info and notifications/cancelled), against a
//    4 MiB batch of pings, with the lines it adds to the audit;
// and the server's resident size while 100 HTTP batches of a Wait of 120 s
// and 110 tools/list, on 100 connections, hold their answers.
// Runs of the given binaries alternate, so that the machine's load falls on
// each alike.
// Usage: batch_cost_bench [path-to-nurlo ...] [--rounds N] [--members N] [--held N]
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/http_connection.h"
#include "support/http_worker.h"
#include "support/mcp_requests.h"
#include "support/stdio_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using nurlo::bench::HttpConnection;
using nurlo::bench::HttpWorker;

using nurlo::bench::StdioPeer;
using nurlo::bench::statusMB;

// CPU seconds a process has used so far.
double processSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stoul(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string batchOf(const char* method, int members) {
  std::string batch = "[";
  for (int id = 0; id < members; ++id) {
    batch += std::string(id ? "," : "") + nurlo::bench::jsonRpcRequest(id, method);
  }
  return batch + "]";
}

struct Reading {
  double seconds = 0;   // processor time of the batch
  long grownMB = 0;     // growth of the peak resident size
  size_t answerBytes = 0;
};

Reading measure(StdioPeer& worker, const std::string& batch) {
  const long peakBefore = statusMB(worker.pid(), "VmHWM");
  const double before = processSeconds(worker.pid());
  worker.send(batch);
  const std::string answer = worker.readLine();
  return {processSeconds(worker.pid()) - before, statusMB(worker.pid(), "VmHWM") - peakBefore, answer.size()};
}

// One 4 MiB line of two million invalid members, to a fresh worker.
Reading measureOnes(const std::string& binary, const std::vector<std::string>& environment) {
  StdioPeer worker({binary}, environment);
  worker.call("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench"}})");
  std::string ones = "[1";
  while (ones.size() + 3 <= 4 * 1024 * 1024) ones += ",1";
  return measure(worker, ones + "]");
}

// `member` (its id written as @) repeated into a batch of at most 4 MiB.
std::string batchUpTo4MiB(const std::string& member) {
  std::string batch = "[";
  for (long id = 0;; ++id) {
    std::string next = member;
    for (size_t at = next.find('@'); at != std::string::npos; at = next.find('@', at)) {
      next.replace(at, 1, std::to_string(id));
    }
    if (batch.size() + next.size() + 2 > 4 * 1024 * 1024) break;
    batch += (id ? "," : "") + next;
  }
  return batch + "]";
}

// The lines of the audit in `home`, rotated files and all.
size_t auditLines(const std::string& home) {
  size_t lines = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/.nurlo/audit", error)) {
    std::ifstream file(entry.path(), std::ios::binary);
    lines += static_cast<size_t>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
  }
  return lines;
}

struct CancelledReading {
  double pingSeconds = 0;  // a 4 MiB batch of pings
  double seconds = 0;      // the 4 MiB batch of calls and cancellations, until the worker is quiet
  size_t auditLines = 0;   // added by it
};

// A fresh stdio worker's processor time for a 4 MiB batch of pings, then for
// a 4 MiB batch of system_info calls each cancelled by the next member; a
// ping after each tells when it has been read, and the calls it began are
// waited for until the worker has been quiet for half a second.
CancelledReading measureCancelledCalls(const std::string& binary, const std::vector<std::string>& environment,
                                       const std::string& home) {
  StdioPeer worker({binary}, environment);
  worker.call("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench"}})");
  worker.call("tools/list");
  auto exchange = [&](const std::string& batch) {
    const double before = processSeconds(worker.pid());
    worker.send(batch);
    worker.send(R"({"jsonrpc":"2.0","id":"read","method":"ping"})");
    while (worker.readLine() != R"({"id":"read","jsonrpc":"2.0","result":{}})") {
    }
    for (double last = processSeconds(worker.pid());;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const double now = processSeconds(worker.pid());
      if (now - last < 0.02) return now - before;
      last = now;
    }
  };
  CancelledReading reading;
  reading.pingSeconds = exchange(batchUpTo4MiB(R"({"jsonrpc":"2.0","id":@,"method":"ping"})"));
  const size_t linesBefore = auditLines(home);
  reading.seconds = exchange(batchUpTo4MiB(
      R"({"jsonrpc":"2.0","id":@,"method":"tools/call","params":{"name":"system_info","arguments":{}}},)"
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":@}})"));
  reading.auditLines = auditLines(home) - linesBefore;
  return reading;
}

// The answer's body length, as its head gives it.
size_t contentLength(const std::string& head) {
  const size_t at = head.find("content-length: ");
  return at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
}

// One HTTP batch of 110 tools/list and pings up to 4 MiB.
Reading measureHttpPings(const std::string& binary) {
  HttpWorker worker(binary, "batch-cost-bench");
  if (!worker.listening()) {
    std::fprintf(stderr, "the worker did not start listening\n");
    std::exit(1);
  }
  HttpConnection connection(worker.port());
  connection.post(nurlo::bench::kInitialize);
  connection.read();
  // Pings up to the bound on a request's body (93,331 of them).
  std::string batch = "[";
  for (int id = 0;; ++id) {
    const std::string member = nurlo::bench::jsonRpcRequest(id, id < 110 ? "tools/list" : "ping");
    if (batch.size() + member.size() + 2 > 4 * 1024 * 1024) break;
    batch += (id ? "," : "") + member;
  }
  batch += "]";
  const long peakBefore = statusMB(worker.pid(), "VmHWM");
  const double before = processSeconds(worker.pid());
  connection.post(batch);
  const std::string head = connection.read();
  return {processSeconds(worker.pid()) - before, statusMB(worker.pid(), "VmHWM") - peakBefore,
          contentLength(head)};
}

// The worker's largest resident size, in MB, over the 10 s after `held`
// connections each sent a batch of a Wait of 120 s and 110 tools/list.
long measureHeldBatches(const std::string& binary, int held) {
  auto worker = std::make_unique<HttpWorker>(binary, "batch-cost-bench");
  if (!worker->listening()) {
    std::fprintf(stderr, "the worker did not start listening\n");
    std::exit(1);
  }
  std::string batch = "[" + nurlo::bench::jsonRpcRequest(0, "tools/call", R"({"name":"Wait","arguments":{"seconds":120}})");
  for (int id = 1; id <= 110; ++id) batch += "," + nurlo::bench::jsonRpcRequest(id, "tools/list");
  batch += "]";
  std::vector<std::unique_ptr<HttpConnection>> connections;
  for (int c = 0; c < held; ++c) {
    auto connection = std::make_unique<HttpConnection>(worker->port());
    connection->post(nurlo::bench::kInitialize);
    connection->read();
    connections.push_back(std::move(connection));
  }
  for (auto& connection : connections) connection->post(batch);
  long largest = 0;
  for (int tenth = 0; tenth < 100; ++tenth) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    largest = std::max(largest, statusMB(worker->pid(), "VmRSS"));
  }
  // The Waits are not waited for.
  kill(worker->pid(), SIGKILL);
  worker.reset();
  return largest;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> binaries;
  int rounds = 5, members = 4000, held = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (arg == "--members" && i + 1 < argc) members = std::atoi(argv[++i]);
    else if (arg == "--held" && i + 1 < argc) held = std::atoi(argv[++i]);
    else binaries.push_back(arg);
  }
  if (binaries.empty()) binaries.push_back("build/release/nurlo");
  const std::string home = std::filesystem::temp_directory_path() / ("batch-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  const char* path = getenv("PATH");
  const std::vector<std::string> environment = {"HOME=" + home, "PATH=" + std::string(path ? path : "/usr/bin:/bin")};
  const std::string lists = batchOf("tools/list", members), pings = batchOf("ping", members);
  std::printf("a batch of %d tools/list, %zu bytes, against as many pings; %d rounds, load %s\n", members,
              lists.size(), rounds, nurlo::bench::loadAverage().c_str());

  signal(SIGPIPE, SIG_IGN);
  struct Totals {
    std::vector<double> lists, pings, grown, answer;
    std::vector<double> onesSeconds, onesGrown, onesAnswer, httpSeconds, httpGrown, httpAnswer, heldMB;
    std::vector<double> cancelPings, cancelSeconds, cancelAudit;
  };
  std::vector<Totals> totals(binaries.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t b = 0; b < binaries.size(); ++b) {
      StdioPeer worker({binaries[b]}, environment);
      worker.call("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench"}})");
      worker.call("tools/list");
      const Reading ping = measure(worker, pings);
      const Reading list = measure(worker, lists);
      std::printf("%-40s pings %.2f s   tools/list %.2f s, peak +%ld MB, answer %.1f MB\n", binaries[b].c_str(),
                  ping.seconds, list.seconds, list.grownMB, static_cast<double>(list.answerBytes) / 1e6);
      std::fflush(stdout);
      totals[b].pings.push_back(ping.seconds);
      totals[b].lists.push_back(list.seconds);
      totals[b].grown.push_back(static_cast<double>(list.grownMB));
      totals[b].answer.push_back(static_cast<double>(list.answerBytes) / 1e6);

      const Reading ones = measureOnes(binaries[b], environment);
      const Reading http = measureHttpPings(binaries[b]);
      const long heldMB = measureHeldBatches(binaries[b], held);
      std::printf("%-40s [1,1,...] %.2f s, peak +%ld MB, answer %.1f MB   HTTP pings %.2f s, peak +%ld MB, "
                  "answer %.1f MB   %d held batches %ld MB resident\n",
                  binaries[b].c_str(), ones.seconds, ones.grownMB, static_cast<double>(ones.answerBytes) / 1e6,
                  http.seconds, http.grownMB, static_cast<double>(http.answerBytes) / 1e6, held, heldMB);
      std::fflush(stdout);
      totals[b].onesSeconds.push_back(ones.seconds);
      totals[b].onesGrown.push_back(static_cast<double>(ones.grownMB));
      totals[b].onesAnswer.push_back(static_cast<double>(ones.answerBytes) / 1e6);
      totals[b].httpSeconds.push_back(http.seconds);
      totals[b].httpGrown.push_back(static_cast<double>(http.grownMB));
      totals[b].httpAnswer.push_back(static_cast<double>(http.answerBytes) / 1e6);
      totals[b].heldMB.push_back(static_cast<double>(heldMB));

      const CancelledReading cancelled = measureCancelledCalls(binaries[b], environment, home);
      std::printf("%-40s 4 MiB of pings %.2f s   4 MiB of calls and cancellations %.2f s, %zu audit lines\n",
                  binaries[b].c_str(), cancelled.pingSeconds, cancelled.seconds, cancelled.auditLines);
      std::fflush(stdout);
      totals[b].cancelPings.push_back(cancelled.pingSeconds);
      totals[b].cancelSeconds.push_back(cancelled.seconds);
      totals[b].cancelAudit.push_back(static_cast<double>(cancelled.auditLines));
    }
  }
  std::printf("medians:\n");
  for (size_t b = 0; b < binaries.size(); ++b) {
    std::printf("%-40s pings %.2f s   tools/list %.2f s, peak +%.0f MB, answer %.1f MB\n", binaries[b].c_str(),
                median(totals[b].pings), median(totals[b].lists), median(totals[b].grown),
                median(totals[b].answer));
    std::printf("%-40s [1,1,...] %.2f s, peak +%.0f MB, answer %.1f MB   HTTP pings %.2f s, peak +%.0f MB, "
                "answer %.1f MB   %d held batches %.0f MB resident\n",
                binaries[b].c_str(), median(totals[b].onesSeconds), median(totals[b].onesGrown),
                median(totals[b].onesAnswer), median(totals[b].httpSeconds), median(totals[b].httpGrown),
                median(totals[b].httpAnswer), held, median(totals[b].heldMB));
    std::printf("%-40s 4 MiB of pings %.2f s   4 MiB of calls and cancellations %.2f s, %.0f audit lines\n",
                binaries[b].c_str(), median(totals[b].cancelPings), median(totals[b].cancelSeconds),
                median(totals[b].cancelAudit));
  }
  std::filesystem::remove_all(home);
}
