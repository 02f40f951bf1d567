// What a stdio worker takes when its client writes calls and never reads the
// answers: 300,000 lines of tools/call system_info written as fast as the
// worker takes them. Reports the lines it took, its peak resident size and
// its most threads while nobody read, then how long it took to answer every
// line once the client read again.
// Usage: stdio_unread_answers_bench [path-to-nurlo] [lines]
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/http_worker.h"
#include "support/stdio_peer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using nurlo::bench::loadAverage;
using nurlo::bench::statusMB;
using nurlo::bench::StdioPeer;

long threadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::atol(line.c_str() + 8);
  }
  return -1;
}

long cpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  long utime = 0, stime = 0;
  std::sscanf(text.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime);
  return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "./nurlo";
  const long lines = argc > 2 ? std::atol(argv[2]) : 300'000;
  signal(SIGPIPE, SIG_IGN);
  char home[] = "/tmp/nurlo-unread-XXXXXX";
  if (!mkdtemp(home)) return 1;
  StdioPeer worker({binary}, {std::string("HOME=") + home, "PATH=/usr/bin:/bin"});
  worker.call("initialize",
              R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}})");
  const pid_t pid = worker.pid();
  const long idleMB = statusMB(pid, "VmRSS");

  std::atomic<long> written = 0;
  std::thread writer([&] {
    for (long id = 1; id <= lines; ++id, ++written) {
      worker.send(nurlo::bench::jsonRpcRequest(id, "tools/call", R"({"name":"system_info","arguments":{}})"));
    }
  });
  // Nobody reads until the worker has been quiet for two seconds (a tenth of
  // a processor second a second at most) or five minutes have passed.
  long peakMB = 0, peakThreads = 0;
  const auto start = Clock::now();
  for (auto [ticks, since] = std::pair{cpuTicks(pid), start}; Clock::now() - start < std::chrono::minutes(5);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    peakMB = std::max(peakMB, statusMB(pid, "VmRSS"));
    peakThreads = std::max(peakThreads, threadsOf(pid));
    if (Clock::now() - since < std::chrono::seconds(2)) continue;
    const long now = cpuTicks(pid);
    if (now - ticks <= 2 * ::sysconf(_SC_CLK_TCK) / 10) break;
    ticks = now;
    since = Clock::now();
  }
  peakMB = std::max(peakMB, statusMB(pid, "VmHWM"));
  std::printf("unread: %ld of %ld lines written, idle %ld MB, peak %ld MB resident, at most %ld threads (load %s)\n",
              written.load(), lines, idleMB, peakMB, peakThreads, loadAverage().c_str());

  const auto reading = Clock::now();
  long answered = 0;
  while (answered < lines) {
    const std::string line = worker.readLine();
    if (line.find(R"("result")") != std::string::npos) ++answered;
  }
  writer.join();
  std::printf("read again: all %ld answered in %.1f s, peak %ld MB resident\n", answered,
              std::chrono::duration<double>(Clock::now() - reading).count(), statusMB(pid, "VmHWM"));
  std::filesystem::remove_all(home);
  return 0;
}
