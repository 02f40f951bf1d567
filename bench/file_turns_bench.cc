// How long a file call elsewhere waits while a long copy runs and a call on
// the home folder, which holds the copy's places, comes just after the copy:
// a copy of 64,000 empty files from one session, then files_create_directory
// of the home folder (which exists) from another, then a third session's
// files_write of a new file in the home folder. Reports, for each round, how
// long the write took to be answered and how long the copy took.
// Usage: file_turns_bench [path-to-nurlo] [rounds]
#include <fcntl.h>
#include <unistd.h>

#include "support/http_connection.h"
#include "support/mcp_requests.h"
#include "support/http_worker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using nurlo::bench::kInitialize;
using nurlo::bench::toolCall;
using nurlo::bench::HttpConnection;
using nurlo::bench::HttpWorker;
using nurlo::bench::loadAverage;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 64;
constexpr int kFilesPerFolder = 1000;

// Whether the copy is under way: what it builds stands under a building
// name in the home folder until it is put in place.
bool building(const std::string& home) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(home, ignored)) {
    if (entry.path().filename().string().starts_with(".nurlo-tmp-")) return true;
  }
  return false;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "build/release/nurlo";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::printf("round  write-ms  copy-ms  load\n");
  for (int round = 1; round <= rounds; ++round) {
    HttpWorker worker(binary, "file-turns-bench", {"QORVEL_CONFIRM=allow"});
    if (!worker.listening()) {
      std::fprintf(stderr, "nurlo did not start\n");
      return 1;
    }
    const std::string home = worker.home();
    for (int folder = 0; folder < kFolders; ++folder) {
      const std::string path = home + "/tree/d" + std::to_string(folder);
      std::filesystem::create_directories(path);
      for (int file = 0; file < kFilesPerFolder; ++file) {
        const int fd = ::open((path + "/f" + std::to_string(file)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
    HttpConnection copier(worker.port()), creator(worker.port()), writer(worker.port());
    for (HttpConnection* client : {&copier, &creator, &writer}) {
      client->post(kInitialize);
      client->read();
    }
    const auto copyStart = Clock::now();
    copier.post(toolCall("files_copy", R"({"from":"~/tree","to":"~/copy"})"));
    while (!building(home) && millisecondsSince(copyStart) < 60'000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    creator.post(toolCall("files_create_directory", R"({"path":"~"})"));
    // The creation under way first, however busy the machine: the copy
    // lasts seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto writeStart = Clock::now();
    writer.post(toolCall("files_write", R"({"path":"~/v1.txt","content":"v1"})"));
    writer.read();
    const double write = millisecondsSince(writeStart);
    const bool copyStillRan = building(home);
    copier.read();
    const double copy = millisecondsSince(copyStart);
    creator.read();
    if (!std::filesystem::exists(home + "/v1.txt")) {
      std::fprintf(stderr, "the write did not land\n");
      return 1;
    }
    std::printf("%5d  %8.1f  %7.0f  %s%s\n", round, write, copy, loadAverage().c_str(),
                copyStillRan ? "" : "  (the copy had ended)");
    std::fflush(stdout);
  }
  return 0;
}
