// What the saved-workflow folder costs at its bound. In a fresh home, one
// stdio worker records one step and edits it ten times with values of
// 1,000,000 bytes, then runs 30 recording cycles of two `system_info` calls
// with 390 extra arguments of 8,000 bytes each under QORVEL_CONFIRM=deny
// (nothing is asked, so nothing is refused). Reports the edited file's
// largest size, the saved folder's files and bytes, then a fresh worker's
// `workflow_list` and `workflow_search "system"`: time, answer size and the
// worker's peak resident size.
// Usage: saved_folder_bench [path-to-nurlo] [cycles]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/http_worker.h"
#include "support/stdio_peer.h"

namespace {

using nurlo::bench::StdioPeer;

// Holds just the params; main hands the method name to StdioPeer::call separately.
constexpr const char* kInitialize =
    R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"folder","version":"1"}})";

// Joins raw JSON without escaping, so `arguments` must already be a JSON object and `tool` must
// need no escapes: call("system_info", "{}") gives {"name":"system_info","arguments":{}}.
std::string call(const std::string& tool, const std::string& arguments) {
  return R"({"name":")" + tool + R"(","arguments":)" + arguments + "}";
}

// Numbers the names so that no key repeats within the object. padded(2, 3) gives
// {"extra0":"vvv","extra1":"vvv"}, and zero arguments give {}.
std::string padded(int arguments, size_t bytes) {
  std::string text = "{";
  for (int argument = 0; argument < arguments; ++argument) {
    if (argument > 0) text += ",";
    text += "\"extra" + std::to_string(argument) + "\":\"" + std::string(bytes, 'v') + "\"";
  }
  return text + "}";
}

struct Folder {
  size_t files = 0;
  uintmax_t bytes = 0;
  uintmax_t largest = 0;
};

// Looks at the top level of the folder and does not descend. The iterator throws if the folder
// does not exist, so call this after a worker has saved something.
Folder saved(const std::string& home) {
  Folder folder;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/.nurlo/workflows")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    ++folder.files;
    folder.bytes += entry.file_size();
    folder.largest = std::max(folder.largest, entry.file_size());
  }
  return folder;
}

// Drops our own HOME and QORVEL_CONFIRM before adding the new ones, because with two entries of
// one name it would depend on the reader which of them counts. The "=" in each prefix keeps
// variables such as HOMEPAGE.
std::vector<std::string> environmentFor(const std::string& home, const char* confirm) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("HOME=") && !text.starts_with("QORVEL_CONFIRM=")) environment.push_back(*entry);
  }
  environment.push_back("HOME=" + home);
  environment.push_back(std::string("QORVEL_CONFIRM=") + confirm);
  return environment;
}

// The text of a tools/call answer, without JSON unescaping: enough to find
// words in it and to measure it.
size_t answerBytes(const std::string& answer) { return answer.size(); }

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "./nurlo";
  const int cycles = argc > 2 ? std::atoi(argv[2]) : 30;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // mkdtemp writes over the six X's in place, so it needs this mutable string; the length stays
  // the same.
  std::string home = "/tmp/saved-folder-bench-XXXXXX";
  if (!mkdtemp(home.data())) return 1;
  std::filesystem::create_directories(home + "/.nurlo");
  std::printf("%s: load %s\n", binary.c_str(), nurlo::bench::loadAverage().c_str());

  {
    // The worker lives in its own block, so its StdioPeer is destroyed before the next phase
    // builds another on the same home.
    StdioPeer worker({binary}, environmentFor(home, "allow"));
    worker.call("initialize", kInitialize);
    worker.call("tools/call", call("workflow_start_recording", R"({"name":"Edited"})"));
    worker.call("tools/call", call("system_info", "{}"));
    const std::string stopped = worker.call("tools/call", call("workflow_stop_recording", "{}"));
    // The id is taken as the 36 characters after " as ", the length of a UUID in text form. It
    // names both the workflow to edit and its file on disk.
    const auto as = stopped.find(" as ");
    const std::string id = stopped.substr(as + 4, 36);
    const std::string path = home + "/.nurlo/workflows/" + id + ".json";
    uintmax_t largest = 0;
    int refused = 0;
    const auto start = std::chrono::steady_clock::now();
    // Each edit sets a different key of step 1, k1 to k10, so no edit replaces the value of an
    // earlier one by name.
    for (int edit = 1; edit <= 10; ++edit) {
      const std::string answer = worker.call(
          "tools/call", call("workflow_edit", R"({"id":")" + id + R"(","step":1,"key":"k)" + std::to_string(edit) +
                                                  R"(","value":")" + std::string(1'000'000, 'x') + "\"}"));
      if (answer.find("Could not save workflow") != std::string::npos) ++refused;
      // Read after every edit rather than once at the end, so a size that a later edit shrinks
      // again still shows.
      largest = std::max(largest, std::filesystem::file_size(path));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The peak comes from /proc, so it has to be read while the worker is still running, inside
    // this block.
    std::printf("10 edits of 1,000,000 bytes: the file at most %ju bytes, %d refused, %.1f s, worker peak %ld MB\n",
                largest, refused, seconds, nurlo::bench::statusMB(worker.pid(), "VmHWM"));
  }

  {
    StdioPeer worker({binary}, environmentFor(home, "deny"));
    worker.call("initialize", kInitialize);
    // 390 values of 8,000 bytes are 3,120,000 bytes a call, so a cycle of two calls offers about
    // 6.2 MB and 30 cycles about 187 MB. Built before the clock starts.
    const std::string extra = padded(390, 8000);
    int refused = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < cycles; ++cycle) {
      worker.call("tools/call", call("workflow_start_recording", R"({"name":"Cycle )" + std::to_string(cycle) + "\"}"));
      worker.call("tools/call", call("system_info", extra));
      worker.call("tools/call", call("system_info", extra));
      const std::string stopped = worker.call("tools/call", call("workflow_stop_recording", "{}"));
      // A refused save arrives as an ordinary answer, so it is recognised by its text and the
      // cycles go on.
      if (stopped.find("Could not save workflow") != std::string::npos) ++refused;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The folder is walked after the time is taken, so the walk is not part of the figure.
    const Folder folder = saved(home);
    std::printf("%d recording cycles: %d refused; saved folder %zu files, %ju bytes (%.1f MiB), the largest %ju, %.1f s\n",
                cycles, refused, folder.files, folder.bytes, static_cast<double>(folder.bytes) / (1024 * 1024),
                folder.largest, seconds);
  }

  // Each tool gets a worker of its own: a process's peak size does not fall by itself, so a shared
  // worker would carry the first tool's peak into the second's figure.
  for (const char* tool : {"workflow_list", "workflow_search"}) {
    StdioPeer worker({binary}, environmentFor(home, "deny"));
    worker.call("initialize", kInitialize);
    // Started after initialize is answered, so the time is that of the tool call without the
    // worker's startup.
    const auto start = std::chrono::steady_clock::now();
    const std::string answer =
        worker.call("tools/call", call(tool, std::string(tool) == "workflow_search" ? R"({"query":"system"})" : "{}"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("a fresh worker's %s: %.2f s, answer %zu bytes, worker peak %ld MB\n", tool, seconds,
                answerBytes(answer), nurlo::bench::statusMB(worker.pid(), "VmHWM"));
  }
  std::filesystem::remove_all(home);
  return 0;
}
