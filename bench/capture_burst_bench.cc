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
#include "support/loopback_socket.h"
#include "support/stdio_peer.h"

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

using nurlo::bench::HttpConnection;
using nurlo::bench::LoopbackSocket::connectTo;
using nurlo::bench::LoopbackSocket::freePort;

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";

std::string notifyCall(int id, size_t bytes) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"notify","arguments":{"title":"Burst","message":")" +
         std::string(bytes, 'm') + R"("}}})";
}

// A line of /proc/PID/status in MB, or -1 once the process is gone.
long statusMB(pid_t pid, const char* key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size()) / 1024;
  }
  return -1;
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string first;
  file >> first;
  return first;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "./nurlo";
  const int calls = argc > 2 ? std::atoi(argv[2]) : 60;
  const size_t kilobytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1000;
  const bool capture = argc > 4 ? std::strcmp(argv[4], "off") != 0 : true;
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  char folder[] = "/tmp/capture-burst-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "HOME=", 5) != 0 && std::strncmp(*entry, "QORVEL_CAPTURE=", 15) != 0)
      environment.push_back(*entry);
  environment.push_back(std::string("HOME=") + folder);
  environment.push_back(std::string("QORVEL_CAPTURE=") + (capture ? "1" : "0"));

  // The worker gets a pipe on stdin (kept open) and quiet output.
  const int port = freePort();
  int input[2];
  if (pipe2(input, O_CLOEXEC)) return 1;
  const pid_t pid = nurlo::bench::spawnQuiet(
      {binary, "--transport", "http", "--host", "127.0.0.1", "--port", std::to_string(port)}, environment, input[0],
      -1);
  close(input[0]);
  auto finish = [&](int code) {
    nurlo::bench::stopProcess(pid);
    close(input[1]);
    std::filesystem::remove_all(folder);
    return code;
  };
  for (int attempt = 0;; ++attempt) {
    const int fd = connectTo(port);
    if (fd >= 0) {
      close(fd);
      break;
    }
    if (attempt == 200) {
      std::fprintf(stderr, "the worker did not start listening\n");
      return finish(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  HttpConnection connection(port);
  connection.post(kInitialize);
  connection.read();
  std::printf("%s: %d notify calls of %zu kB back to back over HTTP, capture %s (load %s)\n", binary.c_str(), calls,
              kilobytes, capture ? "on" : "off", loadAverage().c_str());
  std::printf("idle          %5ld MB\n", statusMB(pid, "VmRSS"));

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    connection.post(notifyCall(2 + i, kilobytes * 1000));
    connection.read();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("after burst   %5ld MB  (%.2f s)\n", statusMB(pid, "VmRSS"), seconds);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::printf("3 s later     %5ld MB\n", statusMB(pid, "VmRSS"));
  std::printf("peak          %5ld MB\n", statusMB(pid, "VmHWM"));
  return finish(0);
}
