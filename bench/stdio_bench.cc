// How fast a worker answers over stdio: the time from spawn to the initialize
// answer, and requests per second for ping and resources/read.
// Usage: stdio_bench [path-to-nurlo] [requests]
#include <signal.h>

#include "support/stdio_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nurlo::bench::StdioPeer;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Uses a new worker for each figure. No request is sent before the clock starts, so any wait for
// the first answer is part of the rate.
void throughput(const std::string& binary, const char* label, const std::string& request, int count) {
  StdioPeer worker({binary});
  auto start = Clock::now();
  // Pipelined in windows so the pipe never fills.
  const int window = 64;
  int sent = 0, received = 0;
  while (received < count) {
    // Tops the window up to 64 unanswered requests, then one answer is read. With a count of 100,
    // the last request goes out after 36 answers, and the remaining 64 are only read.
    while (sent < count && sent - received < window) {
      worker.send(request);
      ++sent;
    }
    // Answers are counted as lines and not matched by id, which is why one request text can be
    // sent over and over.
    worker.readLine();
    ++received;
  }
  double seconds = millisecondsSince(start) / 1000;
  std::printf("%-16s %8d requests  %10.0f requests/s\n", label, count, count / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = argc > 1 ? argv[1] : "./nurlo";
  int requests = argc > 2 ? std::atoi(argv[2]) : 20000;
  signal(SIGPIPE, SIG_IGN);

  const std::string initialize =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
  std::vector<double> samples;
  for (int i = 0; i < 30; ++i) {
    auto start = Clock::now();
    StdioPeer worker({binary});
    worker.send(initialize);
    worker.readLine();
    // Taken before the worker is destroyed at the end of the pass, so shutdown is not in the
    // sample.
    samples.push_back(millisecondsSince(start));
  }
  // Sorting puts the best first and the worst last; of 30 samples, index 15 is the upper middle
  // one.
  std::sort(samples.begin(), samples.end());
  std::printf("spawn to initialize answer: median %.2f ms, best %.2f ms, worst %.2f ms (%zu spawns)\n",
              samples[samples.size() / 2], samples.front(), samples.back(), samples.size());

  throughput(binary, "ping", R"({"jsonrpc":"2.0","id":2,"method":"ping"})", requests);
  throughput(binary, "resources/read",
             R"({"jsonrpc":"2.0","id":3,"method":"resources/read","params":{"uri":"nurlo://session"}})", requests);
  return 0;
}
