// What a worker spends on a client that has gone: a process on this machine
// keeps 512 files_search calls over a 20,000-file tree at work or waiting
// for a thread (32 sessions of 16, each on a connection of its own), and is
// killed (SIGKILL) 5 seconds in. Reports the worker's processor time in the
// seconds after the kill, how many searches it recorded as run after the
// kill and as never run, and how long another client's search of a small
// folder takes meanwhile.
// Usage: gone_client_searches_bench [path-to-nurlo] [seconds-after-kill]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/cpu_seconds.h"
#include "support/http_connection.h"
#include "support/http_worker.h"
#include "support/mcp_requests.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using nurlo::bench::HttpConnection;
using nurlo::bench::kInitialize;
using nurlo::bench::loadAverage;
using nurlo::bench::processSeconds;
using nurlo::bench::toolCall;

constexpr int kSessions = 32;
constexpr int kCallsEach = 16;

// The files_search lines of the audit: those that ran, and those recorded
// as never run (an error before the walk).
struct Searches {
  int ran = 0;
  int neverRan = 0;
};

Searches searchesAudited(const std::string& home) {
  Searches found;
  std::ifstream audit(home + "/.nurlo/audit/audit.jsonl");
  for (std::string line; std::getline(audit, line);) {
    if (line.find(R"("tool":"files_search")") == std::string::npos) continue;
    if (line.find(R"("error":true)") != std::string::npos) ++found.neverRan;
    else ++found.ran;
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "./nurlo";
  const int afterKill = argc > 2 ? std::atoi(argv[2]) : 30;

  nurlo::bench::HttpWorker worker(binary, "gone-searches");
  if (!worker.listening()) {
    std::fprintf(stderr, "the worker did not start\n");
    return 1;
  }
  namespace fs = std::filesystem;
  for (int folder = 0; folder < 100; ++folder) {
    fs::path inside = fs::path(worker.home()) / "work" / ("folder-" + std::to_string(folder));
    fs::create_directories(inside);
    for (int file = 0; file < 200; ++file) std::ofstream(inside / ("file-" + std::to_string(file) + ".txt")) << "x";
  }
  fs::create_directories(fs::path(worker.home()) / "small");
  std::ofstream(fs::path(worker.home()) / "small" / "note.txt") << "x";

  const pid_t searcher = fork();
  if (searcher == 0) {
    std::vector<std::unique_ptr<HttpConnection>> calls;
    for (int s = 0; s < kSessions; ++s) {
      HttpConnection opener(worker.port());
      opener.post(kInitialize);
      opener.read();
      for (int i = 0; i < kCallsEach; ++i) {
        auto& call = calls.emplace_back(std::make_unique<HttpConnection>(worker.port(), opener.session()));
        call->post(toolCall("files_search", R"({"path":"~","query":"nowhere"})"));
      }
    }
    pause();
    _exit(0);
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const Searches atKill = searchesAudited(worker.home());
  const double cpuAtKill = processSeconds(worker.pid());
  kill(searcher, SIGKILL);
  waitpid(searcher, nullptr, 0);
  std::printf("load %s; killed the client 5 s in, with %d searches run\n", loadAverage().c_str(), atKill.ran);

  HttpConnection other(worker.port());
  other.post(kInitialize);
  other.read();
  double slowest = 0;
  double before = cpuAtKill;
  for (int second = 1; second <= afterKill; ++second) {
    const auto start = std::chrono::steady_clock::now();
    other.post(toolCall("files_search", R"({"path":"~/small","query":"note"})"));
    other.read();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    slowest = std::max(slowest, took);
    std::this_thread::sleep_until(start + std::chrono::seconds(1));
    const double now = processSeconds(worker.pid());
    const Searches seen = searchesAudited(worker.home());
    std::printf("+%2d s: %.2f s of processor in the last second, %d searches run since the kill, %d never run; "
                "another client's small search %.0f ms\n",
                second, now - before, seen.ran - atKill.ran, seen.neverRan, took * 1000);
    before = now;
  }
  const Searches after = searchesAudited(worker.home());
  std::printf("after the kill: %.2f s of processor in %d s, %d searches run, %d recorded as never run; "
              "another client's small search at most %.0f ms\n",
              processSeconds(worker.pid()) - cpuAtKill, afterKill, after.ran - atKill.ran, after.neverRan,
              slowest * 1000);
  return 0;
}
