// How much memory a worker takes, and keeps, when clients ask for large
// answers and never read them, the flood a hostile client can send: 200
// sessions, 3,200 connections to 127.0.0.1 that each ask for a 200 kB
// files_read answer, or with `lists` a batch of ten tools/list (about
// 400 kB), with a receive buffer of 4 kB, so the answer stays with the
// server, and never take a byte. With `pipelined`, 1,000 connections each
// send a 0.1 s Wait call and right behind it a 250 kB ping, which the worker
// reads while it answers the Wait, and then sit. Reports the resident size
// idle, 10 seconds after the last request, its peak, and every 5 seconds
// after they close.
// Usage: unread_answers_bench [path-to-nurlo] [seconds-after-close] [files|lists|pipelined]
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

constexpr int kSessions = 200;
constexpr int kConnections = 3200;

const std::string kRead =
    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"files_read",)"
    R"("arguments":{"path":"~/large.txt","maxBytes":200000}}})";

std::string listsBatch() {
  std::string batch = "[";
  for (int i = 0; i < 10; ++i) {
    batch += std::string(i ? "," : "") + R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 2) +
             R"(,"method":"tools/list"})";
  }
  return batch + "]";
}

// A connection that takes at most a few kB of what it is sent.
int connectSmall(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "./nurlo";
  const int afterClose = argc > 2 ? std::atoi(argv[2]) : 20;
  const bool lists = argc > 3 && std::strcmp(argv[3], "lists") == 0;
  const bool pipelined = argc > 3 && std::strcmp(argv[3], "pipelined") == 0;
  const std::string wait =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"Wait","arguments":{"seconds":0.1}}})";
  const std::string ping =
      R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"padding":")" + std::string(250'000, 'p') + "\"}}";
  const std::string ask = lists ? listsBatch() : pipelined ? ping : kRead;
  const int connections = pipelined ? 1000 : kConnections;
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  const nurlo::bench::HttpWorker worker(binary, "unread-answers-bench");
  if (!worker.listening()) {
    std::fprintf(stderr, "the worker did not start listening\n");
    return 1;
  }
  {
    std::ofstream file(worker.home() + "/large.txt");
    for (int i = 0; i < 2000; ++i) file << std::string(99, 'a') << '\n';
  }

  std::vector<std::string> sessions;
  for (int s = 0; s < kSessions; ++s) {
    HttpConnection opener(worker.port());
    opener.post(kInitialize);
    opener.read();
    sessions.push_back(opener.session());
  }
  {
    HttpConnection warm(worker.port(), sessions.front());
    if (pipelined) {
      warm.post(wait);
      warm.read();
    }
    warm.post(ask);
    warm.read();
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("%s: %d connections in %d sessions, each asking for %s and reading nothing (load %s)\n",
              binary.c_str(), connections, kSessions,
              lists       ? "ten tools/list (400 kB)"
              : pipelined ? "a Wait and, behind it, a 250 kB ping"
                          : "a 200 kB files_read",
              loadAverage().c_str());
  std::printf("idle                 %5ld MB\n", statusMB(worker.pid(), "VmRSS"));

  std::vector<int> held;
  auto postText = [&](const std::string& body, const std::string& session) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(worker.port()) +
           "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
           "Mcp-Session-Id: " + session + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  for (int i = 0; i < connections; ++i) {
    int fd = connectSmall(worker.port());
    if (fd < 0) continue;
    held.push_back(fd);
    const std::string& session = sessions[static_cast<size_t>(i % kSessions)];
    if (!pipelined) {
      const std::string request = postText(ask, session);
      (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      continue;
    }
    // Whole: the worker reads it while it answers the Wait.
    const std::string both = postText(wait, session) + postText(ask, session);
    for (size_t sent = 0; sent < both.size();) {
      const ssize_t n = send(fd, both.data() + sent, both.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::printf("10 s after the last  %5ld MB  (%zu connected)\n", statusMB(worker.pid(), "VmRSS"), held.size());
  for (int fd : held) close(fd);
  for (int waited = 5; waited <= afterClose; waited += 5) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::printf("%2d s after closing  %5ld MB\n", waited, statusMB(worker.pid(), "VmRSS"));
  }
  std::printf("peak                 %5ld MB\n", statusMB(worker.pid(), "VmHWM"));
  return 0;
}
