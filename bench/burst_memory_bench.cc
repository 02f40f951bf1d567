// How much memory a worker keeps after bursts of large HTTP calls, the
// flood a hostile client can send: 4 sessions, each sent 16 Wait calls at
// once whose arguments are 3.4 MB of small members, every call on its own
// connection to 127.0.0.1. Most are refused as their session is busy, but
// every one is read whole first. Reports the resident size idle, right after
// each burst and a few seconds later, and the peak.
// Usage: burst_memory_bench [path-to-nurlo] [bursts] [seconds-to-settle]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/http_connection.h"
#include "support/mcp_requests.h"
#include "support/loopback_socket.h"
#include "support/http_worker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nurlo::bench::kInitialize;
using nurlo::bench::HttpConnection;
using nurlo::bench::loadAverage;
using nurlo::bench::statusMB;

constexpr int kSessions = 4;
constexpr int kCallsPerSession = 16;

// Many small members: the value read from them takes many times the text.
std::string largeWait() {
  std::string body = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"Wait",)"
                     R"("arguments":{"seconds":2)";
  for (int i = 0; i < 250'000; ++i) body += ",\"k" + std::to_string(i) + "\":\"v\"";
  return body + "}}}";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "./nurlo";
  const int bursts = argc > 2 ? std::atoi(argv[2]) : 3;
  const double settle = argc > 3 ? std::atof(argv[3]) : 3;
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const nurlo::bench::HttpWorker worker(binary, "burst-memory-bench");
  if (!worker.listening()) {
    std::fprintf(stderr, "the worker did not start listening\n");
    return 1;
  }

  std::vector<std::string> sessions;
  for (int s = 0; s < kSessions; ++s) {
    HttpConnection opener(worker.port());
    opener.post(kInitialize);
    opener.read();
    sessions.push_back(opener.session());
  }
  const std::string body = largeWait();
  std::printf("%s: %d bursts of %d sessions x %d Wait calls of %.1f MB at once over HTTP (load %s)\n", binary.c_str(),
              bursts, kSessions, kCallsPerSession, body.size() / 1e6, loadAverage().c_str());
  std::printf("idle          %5ld MB\n", statusMB(worker.pid(), "VmRSS"));

  for (int burst = 1; burst <= bursts; ++burst) {
    std::vector<int> statuses(kSessions * kCallsPerSession);
    std::vector<std::thread> calls;
    for (int i = 0; i < kSessions * kCallsPerSession; ++i) {
      calls.emplace_back([&, i] {
        HttpConnection connection(worker.port(), sessions[i % kSessions]);
        connection.post(body);
        statuses[i] = connection.readStatus();
      });
    }
    for (auto& call : calls) call.join();
    const long after = statusMB(worker.pid(), "VmRSS");
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const long settled = statusMB(worker.pid(), "VmRSS");
    int answered = 0, refused = 0, other = 0;
    for (int status : statuses) (status == 200 ? answered : status == 429 ? refused : other)++;
    std::printf("burst %d       %5ld MB right after, %5ld MB %.0f s later  (%d answered, %d refused busy", burst,
                after, settled, settle, answered, refused);
    std::printf(other ? ", %d other)\n" : ")\n", other);
  }
  std::printf("peak          %5ld MB\n", statusMB(worker.pid(), "VmHWM"));
  return 0;
}
