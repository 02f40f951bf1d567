// How fast a worker answers tools/list over streamable HTTP with keep-alive:
// requests per second and latency at 1 and at 32 concurrent clients, each on
// its own connection and session, against 127.0.0.1 only.
// Usage: http_bench [path-to-nurlo] [seconds-per-run]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/loopback_socket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

using nurlo::bench::LoopbackSocket::connectTo;
using nurlo::bench::LoopbackSocket::freePort;

// One keep-alive connection speaking just enough HTTP/1.1 for the bench.
struct Connection {
  int fd;
  int port;
  std::string buffer;
  std::string session;

  void post(const std::string& body) {
    std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n";
    if (!session.empty()) request += "MCP-Session-Id: " + session + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) std::abort();
  }

  // Reads one response; returns its head.
  std::string read() {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) fill();
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    size_t at = head.find("Content-Length: ");
    size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
    while (buffer.size() < length) fill();
    buffer.erase(0, length);
    return head;
  }

  void fill() {
    char chunk[65536];
    ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) std::abort();
    buffer.append(chunk, static_cast<size_t>(got));
  }
};

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
const std::string kToolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";

void run(int port, int clients, double seconds) {
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      Connection connection{connectTo(port), port, {}, {}};
      if (connection.fd < 0) std::abort();
      connection.post(kInitialize);
      std::string head = connection.read();
      size_t at = head.find("MCP-Session-Id: ");
      connection.session = head.substr(at + 16, head.find("\r\n", at) - at - 16);
      while (!go) std::this_thread::yield();
      auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
      auto& samples = latencies[static_cast<size_t>(c)];
      while (Clock::now() < deadline) {
        auto start = Clock::now();
        connection.post(kToolsList);
        connection.read();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      close(connection.fd);
    });
  }
  auto start = Clock::now();
  go = true;
  for (auto& thread : threads) thread.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& samples : latencies) all.insert(all.end(), samples.begin(), samples.end());
  std::sort(all.begin(), all.end());
  auto percentile = [&](double p) { return all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))]; };
  std::printf("%2d client(s): %8zu requests  %9.0f requests/s  latency p50 %.3f ms  p99 %.3f ms  max %.3f ms\n",
              clients, all.size(), all.size() / elapsed, percentile(0.50), percentile(0.99), all.back());
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = argc > 1 ? argv[1] : "./nurlo";
  double seconds = argc > 2 ? std::atof(argv[2]) : 5;
  signal(SIGPIPE, SIG_IGN);
  int port = freePort();
  std::string portText = std::to_string(port);

  // The worker gets a pipe on stdin (kept open) and a quiet stderr.
  int input[2];
  if (pipe2(input, O_CLOEXEC)) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  char* args[] = {binary.data(), const_cast<char*>("--transport"), const_cast<char*>("http"),
                  const_cast<char*>("--host"), const_cast<char*>("127.0.0.1"), const_cast<char*>("--port"),
                  portText.data(), nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, binary.c_str(), &actions, &attributes, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return 1;
  close(input[0]);

  for (int attempt = 0;; ++attempt) {
    int fd = connectTo(port);
    if (fd >= 0) {
      close(fd);
      break;
    }
    if (attempt == 200) {
      std::fprintf(stderr, "the worker did not start listening\n");
      kill(pid, SIGTERM);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("tools/list over HTTP keep-alive, %.1f s per run\n", seconds);
  run(port, 1, seconds);
  run(port, 32, seconds);

  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  close(input[1]);
  return 0;
}
