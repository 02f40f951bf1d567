// What a read of a file with two names costs when the protected folders hold
// 100,000 entries, as a browser cache alone does: a worker's home folder
// gets that many files in a Firefox profile's cache and a file with two names
// outside it, then the file is read over and over over stdio. Reports, for
// each read, how long it took to be answered and whether its content came
// back, and the worker's processor time for all the reads and for as many
// reads of a file with one name.
// Usage: protected_links_bench [path-to-nurlo] [reads]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/cpu_seconds.h"
#include "support/http_worker.h"
#include "support/stdio_peer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using nurlo::bench::loadAverage;
using nurlo::bench::StdioPeer;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 100'000;

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "build/release/nurlo";
  const int reads = argc > 2 ? std::atoi(argv[2]) : 6;
  signal(SIGPIPE, SIG_IGN);
  std::string home = "/tmp/protected-links-bench-XXXXXX";
  if (!mkdtemp(home.data())) return 1;
  const std::string cache = home + "/.mozilla/firefox/k3x9.default-release/cache2/entries";
  std::filesystem::create_directories(cache);
  for (int entry = 0; entry < kEntries; ++entry) {
    const int fd = ::open((cache + "/" + std::to_string(entry)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  std::filesystem::create_directories(home + "/notes");
  std::ofstream(home + "/notes/a.txt") << "shared";
  std::filesystem::create_hard_link(home + "/notes/a.txt", home + "/notes/b.txt");
  std::ofstream(home + "/notes/single.txt") << "single";
  // A cache at rest: a folder changed within the last seconds is walked
  // again at every read, as one changing all the time is.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  {
    StdioPeer worker({binary}, {"HOME=" + home, "QORVEL_CONFIRM=deny", "PATH=/usr/bin:/bin"});
    worker.call("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},)"
                              R"("clientInfo":{"name":"bench","version":"1"}})");
    const double before = nurlo::bench::processSeconds(worker.pid());
    std::printf("read  ms       content  load\n");
    for (int read = 1; read <= reads; ++read) {
      const std::string path = read % 2 ? "~/notes/a.txt" : "~/notes/b.txt";
      const auto start = Clock::now();
      const std::string reply = worker.call("tools/call", R"({"name":"files_read","arguments":{"path":")" + path + R"("}})");
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      const bool content = reply.find("shared") != std::string::npos;
      std::printf("%4d  %7.1f  %-7s  %s\n", read, ms, content ? "yes" : "refused", loadAverage().c_str());
      std::fflush(stdout);
    }
    std::printf("processor time of %d reads: %.2f s\n", reads, nurlo::bench::processSeconds(worker.pid()) - before);
    // The same reads of a file with one name, which no walk concerns: what
    // a read costs anyway.
    const double plain = nurlo::bench::processSeconds(worker.pid());
    for (int read = 1; read <= reads; ++read) {
      worker.call("tools/call", R"({"name":"files_read","arguments":{"path":"~/notes/single.txt"}})");
    }
    std::printf("processor time of %d reads of a file with one name: %.2f s\n", reads,
                nurlo::bench::processSeconds(worker.pid()) - plain);
  }
  std::filesystem::remove_all(home);
  return 0;
}
