// What an explicit recording costs a worker and its saved file when a client
// feeds it large read-only calls: one session over HTTP starts a recording,
// sends `system_info` calls each with many extra arguments of 8,000 bytes
// (nothing is asked, whatever the confirmation mode), and stops it. Reports
// the resident size while recording and the peak, and the saved file's size.
// Usage: recording_bound_bench [path-to-nurlo] [calls] [arguments-per-call] [bytes-per-argument]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/http_connection.h"
#include "support/http_worker.h"
#include "support/mcp_requests.h"

namespace {

using nurlo::bench::HttpConnection;
using nurlo::bench::kInitialize;
using nurlo::bench::loadAverage;
using nurlo::bench::statusMB;
using nurlo::bench::toolCall;

std::string padded(int arguments, size_t bytes) {
  std::string text = "{";
  for (int argument = 0; argument < arguments; ++argument) {
    if (argument > 0) text += ",";
    text += "\"extra" + std::to_string(argument) + "\":\"" + std::string(bytes, 'v') + "\"";
  }
  return text + "}";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "./nurlo";
  const int calls = argc > 2 ? std::atoi(argv[2]) : 50;
  const int arguments = argc > 3 ? std::atoi(argv[3]) : 400;
  const size_t bytes = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 8000;
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const nurlo::bench::HttpWorker worker(binary, "recording-bound-bench", {"QORVEL_CONFIRM=deny"});
  if (!worker.listening()) {
    std::fprintf(stderr, "the worker did not start listening\n");
    return 1;
  }
  HttpConnection connection(worker.port());
  connection.post(kInitialize);
  connection.read();
  std::printf("%s: a recording of %d system_info calls with %d arguments of %zu bytes, over HTTP (load %s)\n",
              binary.c_str(), calls, arguments, bytes, loadAverage().c_str());
  std::printf("idle            %5ld MB\n", statusMB(worker.pid(), "VmRSS"));

  connection.post(toolCall("workflow_start_recording", R"({"name":"Padded"})"));
  connection.read();
  const std::string call = toolCall("system_info", padded(arguments, bytes));
  const auto start = std::chrono::steady_clock::now();
  long recording = 0;
  for (int each = 0; each < calls; ++each) {
    connection.post(call);
    connection.read();
    recording = std::max(recording, statusMB(worker.pid(), "VmRSS"));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("while recording %5ld MB  (%.2f s)\n", recording, seconds);
  connection.post(toolCall("workflow_stop_recording", "{}"));
  connection.read();
  std::printf("after saving    %5ld MB\n", statusMB(worker.pid(), "VmRSS"));
  std::printf("peak            %5ld MB\n", statusMB(worker.pid(), "VmHWM"));
  for (const auto& entry : std::filesystem::directory_iterator(worker.home() + "/.nurlo/workflows")) {
    if (entry.path().extension() == ".json") {
      std::printf("saved workflow  %9ju bytes  %s\n", static_cast<uintmax_t>(entry.file_size()),
                  entry.path().filename().c_str());
    }
  }
  return 0;
}
