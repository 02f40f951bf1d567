// What one stdio batch of 4,000 tools/list (about 200 kB) costs a worker:
// its processor time, the growth of its peak resident size, and the size of
// the answer, against a batch of as many pings. Runs of the given binaries
// alternate, so that the machine's load falls on each alike.
// Usage: batch_cost_bench [path-to-nurlo ...] [--rounds N] [--members N]
#include <stdlib.h>
#include <unistd.h>

#include "support/http_worker.h"
#include "support/stdio_peer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nurlo::bench::StdioPeer;
using nurlo::bench::statusMB;

// CPU seconds a process has used so far.
double processSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stoul(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string batchOf(const char* method, int members) {
  std::string batch = "[";
  for (int id = 0; id < members; ++id) {
    batch += std::string(id ? "," : "") + nurlo::bench::jsonRpcRequest(id, method);
  }
  return batch + "]";
}

struct Reading {
  double seconds = 0;   // processor time of the batch
  long grownMB = 0;     // growth of the peak resident size
  size_t answerBytes = 0;
};

Reading measure(StdioPeer& worker, const std::string& batch) {
  const long peakBefore = statusMB(worker.pid(), "VmHWM");
  const double before = processSeconds(worker.pid());
  worker.send(batch);
  const std::string answer = worker.readLine();
  return {processSeconds(worker.pid()) - before, statusMB(worker.pid(), "VmHWM") - peakBefore, answer.size()};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> binaries;
  int rounds = 5, members = 4000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (arg == "--members" && i + 1 < argc) members = std::atoi(argv[++i]);
    else binaries.push_back(arg);
  }
  if (binaries.empty()) binaries.push_back("build/release/nurlo");
  const std::string home = std::filesystem::temp_directory_path() / ("batch-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  const char* path = getenv("PATH");
  const std::vector<std::string> environment = {"HOME=" + home, "PATH=" + std::string(path ? path : "/usr/bin:/bin")};
  const std::string lists = batchOf("tools/list", members), pings = batchOf("ping", members);
  std::printf("a batch of %d tools/list, %zu bytes, against as many pings; %d rounds, load %s\n", members,
              lists.size(), rounds, nurlo::bench::loadAverage().c_str());

  struct Totals {
    std::vector<double> lists, pings, grown, answer;
  };
  std::vector<Totals> totals(binaries.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t b = 0; b < binaries.size(); ++b) {
      StdioPeer worker({binaries[b]}, environment);
      worker.call("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench"}})");
      worker.call("tools/list");
      const Reading ping = measure(worker, pings);
      const Reading list = measure(worker, lists);
      std::printf("%-40s pings %.2f s   tools/list %.2f s, peak +%ld MB, answer %.1f MB\n", binaries[b].c_str(),
                  ping.seconds, list.seconds, list.grownMB, static_cast<double>(list.answerBytes) / 1e6);
      std::fflush(stdout);
      totals[b].pings.push_back(ping.seconds);
      totals[b].lists.push_back(list.seconds);
      totals[b].grown.push_back(static_cast<double>(list.grownMB));
      totals[b].answer.push_back(static_cast<double>(list.answerBytes) / 1e6);
    }
  }
  std::printf("medians:\n");
  for (size_t b = 0; b < binaries.size(); ++b) {
    std::printf("%-40s pings %.2f s   tools/list %.2f s, peak +%.0f MB, answer %.1f MB\n", binaries[b].c_str(),
                median(totals[b].pings), median(totals[b].lists), median(totals[b].grown),
                median(totals[b].answer));
  }
  std::filesystem::remove_all(home);
}
