// How fast a worker answers over stdio: the time from spawn to the initialize
// answer, and requests per second for ping and resources/read.
// Usage: stdio_bench [path-to-nurlo] [requests]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string buffer;

  explicit Worker(const std::string& binary) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) || pipe2(fromChild, O_CLOEXEC)) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
  }

  ~Worker() {
    close(in);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
  }

  void send(const std::string& line) {
    std::string data = line + "\n";
    if (write(in, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
  }

  std::string readLine() {
    for (;;) {
      if (auto newline = buffer.find('\n'); newline != std::string::npos) {
        std::string line = buffer.substr(0, newline);
        buffer.erase(0, newline + 1);
        return line;
      }
      char chunk[65536];
      ssize_t got = read(out, chunk, sizeof chunk);
      if (got <= 0) std::abort();
      buffer.append(chunk, static_cast<size_t>(got));
    }
  }
};

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void throughput(const std::string& binary, const char* label, const std::string& request, int count) {
  Worker worker(binary);
  auto start = Clock::now();
  // Pipelined in windows so the pipe never fills.
  const int window = 64;
  int sent = 0, received = 0;
  while (received < count) {
    while (sent < count && sent - received < window) {
      worker.send(request);
      ++sent;
    }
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
    Worker worker(binary);
    worker.send(initialize);
    worker.readLine();
    samples.push_back(millisecondsSince(start));
  }
  std::sort(samples.begin(), samples.end());
  std::printf("spawn to initialize answer: median %.2f ms, best %.2f ms, worst %.2f ms (%zu spawns)\n",
              samples[samples.size() / 2], samples.front(), samples.back(), samples.size());

  throughput(binary, "ping", R"({"jsonrpc":"2.0","id":2,"method":"ping"})", requests);
  throughput(binary, "resources/read",
             R"({"jsonrpc":"2.0","id":3,"method":"resources/read","params":{"uri":"nurlo://session"}})", requests);
  return 0;
}
