// What a new connection costs a local client while other clients on the same
// machine, each in a process of its own, hold many descriptors and keep
// connecting: by default 8 of them holding 19,000 descriptors each and
// opening a connection every 50 ms. Reports, for each round, the median time
// of an initialize on a new connection and of the same on a connection kept
// open, taken in turn, and their ratio; and the server's processor time over
// those calls and 5 seconds more of the others' connections, in cores, most
// of it the looks that tell the clients apart.
// Usage: new_connection_bench [path-to-nurlo] [rounds] [clients] [descriptors] [calls] [every-ms]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/cpu_seconds.h"
#include "support/http_worker.h"
#include "support/loopback_socket.h"
#include "support/mcp_requests.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using nurlo::bench::HttpWorker;
using nurlo::bench::kInitialize;
using nurlo::bench::loadAverage;
namespace LoopbackSocket = nurlo::bench::LoopbackSocket;
using Clock = std::chrono::steady_clock;

bool sendAll(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads one answer with a length off `fd`; false when the connection ends first.
bool readAnswer(int fd) {
  std::string buffer;
  char chunk[16384];
  size_t headEnd = std::string::npos;
  size_t length = 0;
  for (;;) {
    if (headEnd == std::string::npos && (headEnd = buffer.find("\r\n\r\n")) != std::string::npos) {
      std::string head = buffer.substr(0, headEnd);
      std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
      const size_t at = head.find("content-length: ");
      length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
    }
    if (headEnd != std::string::npos && buffer.size() >= headEnd + 4 + length) return true;
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
  }
}

std::string request(int port, const std::string& method, const std::string& target, const std::string& body) {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!body.empty()) {
    text += "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n";
  }
  return text + "\r\n" + body;
}

// An initialize on `fd`, timed until its answer, in milliseconds.
double initializeOn(int fd, int port) {
  const auto start = Clock::now();
  if (!sendAll(fd, request(port, "POST", "/mcp", kInitialize)) || !readAnswer(fd)) {
    std::fprintf(stderr, "an initialize got no answer\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Another client: holds `descriptors` open, says so on `ready`, then opens a
// connection, is answered and closes it, every `every` ms until it is ended.
pid_t startHolder(int port, int descriptors, int every, int ready) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (int i = 1; i < descriptors; ++i) {
    if (::fcntl(held, F_DUPFD_CLOEXEC, 0) < 0) ::_exit(1);
  }
  const char byte = 1;
  if (::write(ready, &byte, 1) != 1) ::_exit(1);
  for (;;) {
    const int fd = LoopbackSocket::connectTo(port);
    if (fd >= 0) {
      if (sendAll(fd, request(port, "GET", "/elsewhere", ""))) readAnswer(fd);
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(every));
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "build/release/nurlo";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int clients = argc > 3 ? std::atoi(argv[3]) : 8;
  const int descriptors = argc > 4 ? std::atoi(argv[4]) : 19'000;
  const int calls = argc > 5 ? std::atoi(argv[5]) : 20;
  const int every = argc > 6 ? std::atoi(argv[6]) : 50;
  // The other clients' descriptors, which they inherit the limit for.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  std::printf("round  clients  descriptors  kept-ms  new-ms  ratio  server-cores  load\n");
  for (int round = 1; round <= rounds; ++round) {
    HttpWorker worker(binary, "new-connection-bench");
    if (!worker.listening()) {
      std::fprintf(stderr, "nurlo did not start\n");
      return 1;
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return 1;
    std::vector<pid_t> holders;
    for (int i = 0; i < clients; ++i) holders.push_back(startHolder(worker.port(), descriptors, every, ready[1]));
    ::close(ready[1]);
    for (int i = 0; i < clients; ++i) {
      char byte;
      if (::read(ready[0], &byte, 1) != 1) {
        std::fprintf(stderr, "a client could not hold its descriptors\n");
        return 1;
      }
    }
    ::close(ready[0]);
    // Their connections have begun to come.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const double cpuBefore = nurlo::bench::processSeconds(worker.pid());
    const auto began = Clock::now();
    std::vector<double> kept, fresh;
    const int keptFd = LoopbackSocket::connectTo(worker.port());
    for (int i = 0; i < calls; ++i) {
      kept.push_back(initializeOn(keptFd, worker.port()));
      const int freshFd = LoopbackSocket::connectTo(worker.port());
      fresh.push_back(initializeOn(freshFd, worker.port()));
      ::close(freshFd);
    }
    ::close(keptFd);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cores = (nurlo::bench::processSeconds(worker.pid()) - cpuBefore) /
                         std::chrono::duration<double>(Clock::now() - began).count();
    const double keptMs = median(kept), freshMs = median(fresh);
    std::printf("%5d  %7d  %11d  %7.2f  %6.2f  %5.1f  %12.2f  %s\n", round, clients, descriptors, keptMs, freshMs,
                freshMs / keptMs, cores, loadAverage().c_str());
    std::fflush(stdout);
    for (pid_t holder : holders) ::kill(holder, SIGKILL);
    for (pid_t holder : holders) ::waitpid(holder, nullptr, 0);
  }
  return 0;
}
