// How fast a worker answers tools/list over streamable HTTP with keep-alive:
// requests per second and latency at 1 and at 32 concurrent clients, each on
// its own connection and session, against 127.0.0.1 only.
// Usage: http_bench [path-to-nurlo] [seconds-per-run]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "support/http_connection.h"
#include "support/mcp_requests.h"
#include "support/loopback_socket.h"
#include "support/stdio_peer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using nurlo::bench::kInitialize;
using Clock = std::chrono::steady_clock;

using nurlo::bench::HttpConnection;
using nurlo::bench::LoopbackSocket::connectTo;
using nurlo::bench::LoopbackSocket::freePort;

const std::string kToolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";

// Each client thread opens its own connection and session, then spins on the shared flag. Samples
// are merged and sorted only after every thread has been joined.
void run(int port, int clients, double seconds) {
  // Sized before any thread starts, so the outer vector never moves and each client appends to its
  // own slot without a lock.
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      HttpConnection connection(port);
      connection.post(kInitialize);
      connection.read();
      while (!go) std::this_thread::yield();
      auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
      auto& samples = latencies[static_cast<size_t>(c)];
      // The deadline is checked only between requests: one begun just before it still finishes and
      // counts, which is why the rate divides by the measured elapsed time, not by the seconds
      // asked for.
      while (Clock::now() < deadline) {
        auto start = Clock::now();
        connection.post(kToolsList);
        connection.read();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    });
  }
  auto start = Clock::now();
  go = true;
  for (auto& thread : threads) thread.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& samples : latencies) all.insert(all.end(), samples.begin(), samples.end());
  std::sort(all.begin(), all.end());
  // Picks a sample by rank without interpolating: with 200 samples, p50 reads index 100, the 101st
  // smallest. The clamp keeps a p of 1 inside the vector.
  auto percentile = [&](double p) { return all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))]; };
  std::printf("%2d client(s): %8zu requests  %9.0f requests/s  latency p50 %.3f ms  p99 %.3f ms  max %.3f ms\n",
              clients, all.size(), all.size() / elapsed, percentile(0.50), percentile(0.99), all.back());
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = argc > 1 ? argv[1] : "./nurlo";
  double seconds = argc > 2 ? std::atof(argv[2]) : 5;
  // Writing to a connection the worker has closed would otherwise end the bench by signal; now the
  // write fails with an error instead.
  signal(SIGPIPE, SIG_IGN);
  int port = freePort();

  // The worker gets a pipe on stdin (kept open) and quiet output.
  int input[2];
  // Close-on-exec keeps a stray write end out of the started worker, which would otherwise hold
  // its own input open.
  if (pipe2(input, O_CLOEXEC)) return 1;
  pid_t pid = nurlo::bench::spawnQuiet(
      {binary, "--transport", "http", "--host", "127.0.0.1", "--port", std::to_string(port)}, {}, input[0], -1);
  close(input[0]);

  // Retries after 200 sleeps of 50 ms at most, so the worker has about 10 s to start listening.
  for (int attempt = 0;; ++attempt) {
    int fd = connectTo(port);
    if (fd >= 0) {
      close(fd);
      break;
    }
    if (attempt == 200) {
      std::fprintf(stderr, "the worker did not start listening\n");
      nurlo::bench::stopProcess(pid);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("tools/list over HTTP keep-alive, %.1f s per run\n", seconds);
  run(port, 1, seconds);
  run(port, 32, seconds);

  // Stopped before the write end closes, so the worker sees no end of input during the runs.
  nurlo::bench::stopProcess(pid);
  close(input[1]);
  return 0;
}
