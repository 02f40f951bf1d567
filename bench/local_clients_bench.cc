// How long one local client waits for a cheap call and a small read while
// another client on the same machine, in a process of its own, keeps a
// search of the whole home folder in flight in each of many sessions: by
// default 300 sessions over a home of 100,000 files. Reports, for each
// round, how long system_info and a small files_read took to be answered.
// Usage: local_clients_bench [path-to-nurlo] [rounds] [files] [sessions]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/http_connection.h"
#include "support/mcp_requests.h"
#include "support/http_worker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using nurlo::bench::kInitialize;
using nurlo::bench::toolCall;
using nurlo::bench::HttpConnection;
using nurlo::bench::HttpWorker;
using nurlo::bench::loadAverage;
using Clock = std::chrono::steady_clock;

constexpr int kFilesPerFolder = 1000;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The other client: a process that opens the sessions, sends each one's
// search, says so on `ready`, and holds them until `done` closes.
pid_t startSearcher(int port, int sessions, const int (&ready)[2], const int (&done)[2]) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(ready[0]);
  ::close(done[1]);
  std::vector<std::unique_ptr<HttpConnection>> searches;
  for (int s = 0; s < sessions; ++s) {
    auto& connection = searches.emplace_back(std::make_unique<HttpConnection>(port));
    connection->post(kInitialize);
    connection->read();
    connection->post(toolCall("files_search", R"({"path":"~","query":"nowhere"})"));
  }
  const char byte = 1;
  if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
  char ignored;
  while (::read(done[0], &ignored, 1) > 0) {
  }
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "build/release/nurlo";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int files = argc > 3 ? std::atoi(argv[3]) : 100'000;
  const int sessions = argc > 4 ? std::atoi(argv[4]) : 300;
  // A socket per session on both sides, and the server's own.
  rlimit descriptors{};
  ::getrlimit(RLIMIT_NOFILE, &descriptors);
  descriptors.rlim_cur = descriptors.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &descriptors);
  std::printf("round  system_info-ms  files_read-ms  load\n");
  for (int round = 1; round <= rounds; ++round) {
    HttpWorker worker(binary, "local-clients-bench", {"QORVEL_CONFIRM=allow"});
    if (!worker.listening()) {
      std::fprintf(stderr, "nurlo did not start\n");
      return 1;
    }
    const std::string home = worker.home();
    for (int folder = 0; folder * kFilesPerFolder < files; ++folder) {
      const std::string path = home + "/tree/d" + std::to_string(folder);
      std::filesystem::create_directories(path);
      for (int file = 0; file < kFilesPerFolder && folder * kFilesPerFolder + file < files; ++file) {
        const int fd = ::open((path + "/f" + std::to_string(file)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
    if (FILE* small = std::fopen((home + "/small.txt").c_str(), "w")) {
      std::fputs("small", small);
      std::fclose(small);
    }
    int ready[2], done[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) return 1;
    const pid_t searcher = startSearcher(worker.port(), sessions, ready, done);
    ::close(ready[1]);
    ::close(done[0]);
    char byte;
    if (::read(ready[0], &byte, 1) != 1) {
      std::fprintf(stderr, "the searching client failed\n");
      return 1;
    }
    // The searches have reached the server and taken their threads.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // Each call in a session of its own, sent together, each timed until
    // its own answer.
    HttpConnection informed(worker.port()), reader(worker.port());
    for (HttpConnection* caller : {&informed, &reader}) {
      caller->post(kInitialize);
      caller->read();
    }
    const auto start = Clock::now();
    informed.post(toolCall("system_info", "{}"));
    reader.post(toolCall("files_read", R"({"path":"~/small.txt"})"));
    double info = 0, read = 0;
    std::thread readAnswer([&] {
      reader.read();
      read = millisecondsSince(start);
    });
    informed.read();
    info = millisecondsSince(start);
    readAnswer.join();
    std::printf("%5d  %14.1f  %13.1f  %s\n", round, info, read, loadAverage().c_str());
    std::fflush(stdout);

    ::close(done[1]);
    ::close(ready[0]);
    ::waitpid(searcher, nullptr, 0);
  }
  return 0;
}
