// How large the pending-capture folder grows when several clients keep
// filling captures: stdio workers over one home, each sending bursts of
// `notify` calls whose arguments fill a capture, a pause past the idle gap
// between bursts so that every burst opens a capture of its own. Reports the
// folder's files and bytes at the end.
// Usage: pending_pile_bench [path-to-nurlo] [workers] [bursts] [calls-per-burst]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/stdio_peer.h"

namespace {

constexpr int kIdleGap = 5;  // seconds, the shortest the configuration takes

std::string burstCall(int call) {
  std::string arguments = R"({"title":"Burst )" + std::to_string(call) + "\"";
  for (int value = 0; value < 7; ++value) arguments += ",\"v" + std::to_string(value) + "\":\"" + std::string(8000, 'p') + "\"";
  return R"({"name":"notify","arguments":)" + arguments + "}}";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "./nurlo";
  const int workers = argc > 2 ? std::atoi(argv[2]) : 5;
  const int bursts = argc > 3 ? std::atoi(argv[3]) : 16;
  const int calls = argc > 4 ? std::atoi(argv[4]) : 45;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::string home = "/tmp/pending-pile-bench-XXXXXX";
  if (!mkdtemp(home.data())) return 1;
  std::filesystem::create_directories(home + "/.nurlo");
  std::ofstream(home + "/.nurlo/config.json") << R"({"policy": {"capture_idle_gap": )" << kIdleGap << "}}";
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (std::string_view(*entry).substr(0, 5) != "HOME=") environment.push_back(*entry);
  environment.push_back("HOME=" + home);
  environment.push_back("QORVEL_CONFIRM=allow");

  std::printf("%s: %d stdio workers, %d bursts of %d notify calls each, %d s idle gap\n", binary.c_str(), workers,
              bursts, calls, kIdleGap);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&] {
      nurlo::bench::StdioPeer peer({binary}, environment);
      peer.call("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"pile","version":"1"}})");
      for (int burst = 0; burst < bursts; ++burst) {
        for (int call = 0; call < calls; ++call) peer.call("tools/call", burstCall(call));
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleGap * 1000 + 500));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  size_t files = 0;
  uintmax_t bytes = 0;
  uintmax_t largest = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/.nurlo/workflows/pending")) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    bytes += entry.file_size();
    largest = std::max(largest, entry.file_size());
  }
  std::printf("pending folder  %zu files, %.1f MiB, the largest %ju bytes  (%.0f s)\n", files,
              static_cast<double>(bytes) / (1024 * 1024), largest, seconds);
  std::filesystem::remove_all(home);
  return 0;
}
