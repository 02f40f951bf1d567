// What one ocr_region call costs over stdio, in milliseconds (min, median,
// max), on a quiet machine and with busy threads beside it: text recognition
// must cost about the same on a busy machine as on a quiet one. Each nurlo
// binary given serves the default desktop; the binaries take turns call by
// call, and each later one is compared with the first.
// Usage: ocr_bench [repetitions] [--busy N] nurlo [nurlo ...]
//   --busy N  also measures with N threads spinning in this process (8 by
//             default; 0 measures the quiet machine only).
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/stdio_peer.h"

namespace {

using nurlo::bench::StdioPeer;

struct Worker {
  std::string binary;
  std::unique_ptr<StdioPeer> peer;
};

double milliseconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<Worker> start(const std::vector<std::string>& binaries) {
  std::vector<Worker> workers;
  for (const std::string& binary : binaries) {
    char folder[] = "/tmp/ocr-bench-XXXXXX";
    if (!mkdtemp(folder)) std::exit(1);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      if (std::strncmp(*entry, "HOME=", 5) != 0 && std::strncmp(*entry, "NURLO_SCENE=", 12) != 0 &&
          std::strncmp(*entry, "OMP_", 4) != 0) {
        environment.push_back(*entry);
      }
    }
    environment.push_back(std::string("HOME=") + folder);
    environment.push_back("QORVEL_CONFIRM=allow");
    auto peer = std::make_unique<StdioPeer>(std::vector<std::string>{binary}, environment);
    peer->call("initialize",
               R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}})");
    // Registers the frontmost window as id 1, as a client would first.
    peer->call("tools/call", R"({"name":"inspect_application","arguments":{}})");
    workers.push_back({binary, std::move(peer)});
  }
  return workers;
}

// samples[binary], with the binaries taking turns; the first round warms up
// (it loads Tesseract and its languages).
std::vector<std::vector<double>> measure(std::vector<Worker>& workers, int repetitions) {
  std::vector<std::vector<double>> samples(workers.size());
  const std::string params = R"({"name":"ocr_region","arguments":{"windowId":1}})";
  for (int round = -1; round < repetitions; ++round) {
    for (size_t b = 0; b < workers.size(); ++b) {
      std::string answer;
      const double ms = milliseconds([&] { answer = workers[b].peer->call("tools/call", params); });
      if (answer.find("\"isError\":true") != std::string::npos || answer.find("\"error\"") != std::string::npos) {
        std::fprintf(stderr, "%s failed: %.300s\n", workers[b].binary.c_str(), answer.c_str());
        std::exit(1);
      }
      if (round >= 0) samples[b].push_back(ms);
    }
  }
  return samples;
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const char* setting, std::vector<Worker>& workers, const std::vector<std::vector<double>>& samples) {
  std::printf("%s\n", setting);
  for (size_t b = 0; b < workers.size(); ++b) {
    const auto [low, high] = std::minmax_element(samples[b].begin(), samples[b].end());
    std::printf("  [%zu] ocr_region {windowId: 1}  min %8.1f  median %8.1f  max %8.1f", b, *low, medianOf(samples[b]),
                *high);
    if (b > 0) std::printf("  (median %.2fx of [0])", medianOf(samples[b]) / medianOf(samples[0]));
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 15;
  int busy = 8;
  std::vector<std::string> binaries;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--busy" && i + 1 < argc) busy = std::atoi(argv[++i]);
    else if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) repetitions = std::max(1, std::atoi(argv[i]));
    else binaries.push_back(word);
  }
  if (binaries.empty()) {
    std::fprintf(stderr, "usage: ocr_bench [repetitions] [--busy N] nurlo [nurlo ...]\n");
    return 2;
  }
  std::vector<Worker> workers = start(binaries);
  for (size_t b = 0; b < workers.size(); ++b) std::printf("[%zu] %s\n", b, workers[b].binary.c_str());
  report("quiet machine", workers, measure(workers, repetitions));
  if (busy <= 0) return 0;

  std::atomic<bool> done{false};
  std::vector<std::thread> spinners;
  for (int i = 0; i < busy; ++i) {
    spinners.emplace_back([&done] {
      volatile unsigned long counter = 0;
      while (!done.load(std::memory_order_relaxed)) counter = counter + 1;
    });
  }
  const std::string setting = std::to_string(busy) + " busy threads beside it";
  auto samples = measure(workers, repetitions);
  done = true;
  for (auto& spinner : spinners) spinner.join();
  report(setting.c_str(), workers, samples);
  return 0;
}
