// How much memory a worker takes for a burst of large actions that the
// automatic workflow capture keeps: one session sends `notify` calls of 1 MB
// back to back over HTTP, each an action that joins the same capture. Reports
// the resident size idle, right after the burst and a few seconds later, and
// the peak; with "off" the capture is switched off, for comparison.
// Usage: capture_burst_bench [path-to-nurlo] [calls] [kB-per-call] [on|off]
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

std::string notifyCall(int id, size_t bytes) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"notify","arguments":{"title":"Burst","message":")" +
         std::string(bytes, 'm') + R"("}}})";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "./nurlo";
  const int calls = argc > 2 ? std::atoi(argv[2]) : 60;
  const size_t kilobytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1000;
  const bool capture = argc > 4 ? std::strcmp(argv[4], "off") != 0 : true;
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const nurlo::bench::HttpWorker worker(binary, "capture-burst-bench",
                                       {std::string("QORVEL_CAPTURE=") + (capture ? "1" : "0")});
  if (!worker.listening()) {
    std::fprintf(stderr, "the worker did not start listening\n");
    return 1;
  }

  HttpConnection connection(worker.port());
  connection.post(kInitialize);
  connection.read();
  std::printf("%s: %d notify calls of %zu kB back to back over HTTP, capture %s (load %s)\n", binary.c_str(), calls,
              kilobytes, capture ? "on" : "off", loadAverage().c_str());
  std::printf("idle          %5ld MB\n", statusMB(worker.pid(), "VmRSS"));

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    connection.post(notifyCall(2 + i, kilobytes * 1000));
    connection.read();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("after burst   %5ld MB  (%.2f s)\n", statusMB(worker.pid(), "VmRSS"), seconds);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::printf("3 s later     %5ld MB\n", statusMB(worker.pid(), "VmRSS"));
  std::printf("peak          %5ld MB\n", statusMB(worker.pid(), "VmHWM"));
  return 0;
}
