// nurlo and the reference MCP server of the official SDK project
// (@modelcontextprotocol/server-everything, installed pinned by
// scripts/setup.sh) measured side by side in one run, rounds interleaved, and
// the median of each figure printed with the ratio in nurlo's favour:
// spawn to initialize answer, RSS after initialize, and over stdio with one
// request in flight ping, tools/list and a cheap tools/call (nurlo's Wait of
// 0 s, the reference's echo); then tools/list over HTTP keep-alive with 1 and
// 32 clients, each its own session, with the load generator's CPU use.
// Usage: side_by_side_bench [path-to-nurlo] [reference-npm-folder] [rounds] [seconds-per-figure]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "support/http_connection.h"
#include "support/loopback_socket.h"
#include "support/stdio_peer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nurlo::bench::HttpConnection;
using nurlo::bench::StdioPeer;
using nurlo::bench::stopProcess;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: {1, 2, 3, 4} gives 3. No values give 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// How one server is started, over stdio and over HTTP on a given port.
struct ServerUnderTest {
  std::string name;
  // Commands are functions because the HTTP port is not known until measure picks one. The port
  // can travel either way: nurlo gets it in httpCommand, the reference as PORT in httpEnvironment.
  std::function<std::vector<std::string>()> stdioCommand;
  std::function<std::vector<std::string>(int port)> httpCommand;
  std::function<std::vector<std::string>(int port)> httpEnvironment;
  std::string cheapCall;  // the params of a cheap tools/call
};

// main must set this before measure runs, since environmentWith reads it for each server.
std::string home;  // a fresh folder, the HOME of every server started

// What every server started gets: the fresh HOME, our PATH, and `extra`.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  // A std::string cannot be built from a null pointer, hence the fallback when PATH is unset.
  const char* path = getenv("PATH");
  std::vector<std::string> environment = {"HOME=" + home, "PATH=" + std::string(path ? path : "/usr/bin:/bin")};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

// The line reads like "VmRSS:   51200 kB". Skipping the 6 characters of the label leaves atol the
// blanks, which it passes over, and the number, where it stops. A process that is gone gives 0.
long rssKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

// CPU seconds a process has used so far.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the program name in parentheses and may itself hold spaces or parentheses,
  // so the split starts after the last ')'. Two characters further is field 3, the state.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long user = 0, system = 0;
  // `i` follows the field numbers of /proc/PID/stat: 14 is user time and 15 system time, both in
  // clock ticks. At 100 ticks a second, 150 and 50 ticks make 2.0 seconds.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoul(field);
    if (i == 15) system = std::stoul(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// RUSAGE_SELF adds up all threads of this process, so the client threads of httpToolsList are
// counted here.
double ownCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

const char* kInitializeParams =
    R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}})";

using nurlo::bench::jsonRpcRequest;

struct Rate {
  double perSecond = 0;
  double medianMs = 0;
};

// One request in flight for `seconds`.
Rate sequential(StdioPeer& peer, const std::string& method, const std::string& params, double seconds) {
  for (int i = 0; i < 20; ++i) peer.call(method, params);  // warm
  std::vector<double> latencies;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  // The deadline is checked before a call and not during it, so the last call may end after it.
  // The rate therefore divides by the time that really passed: 500 calls in 2.004 s are 249.5 a
  // second, not 250.
  while (Clock::now() < deadline) {
    const auto sent = Clock::now();
    peer.call(method, params);
    latencies.push_back(millisecondsSince(sent));
  }
  return {static_cast<double>(latencies.size()) / (millisecondsSince(start) / 1000), median(latencies)};
}

// ---- HTTP ----

using nurlo::bench::LoopbackSocket::connectTo;
using nurlo::bench::LoopbackSocket::freePort;

// Both CPU figures are processor seconds per elapsed second: 0.5 is half a core, and several busy
// threads can bring it above 1.
struct HttpFigures {
  double perSecond = 0;
  double medianMs = 0;
  double loadGeneratorCpu = 0;  // share of one CPU
  double serverCpu = 0;
};

// Runs each client on its own thread, with its own connection and session. The threads set up and
// warm up first, then wait for `go`, so that the measured spans start together.
HttpFigures httpToolsList(int port, pid_t server, int clients, double seconds) {
  // Sized before any thread starts and never resized, so each thread can append to its own element
  // without a lock.
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    // `c` is copied because the loop goes on changing it while the threads run; the rest is shared
    // by reference and outlives them, as they are joined below.
    threads.emplace_back([&, c] {
      HttpConnection connection(port);
      connection.post(jsonRpcRequest(1, "initialize", kInitializeParams));
      connection.read();
      // Without a session the later requests would not measure what the figure claims, so the
      // whole benchmark ends here.
      if (connection.session().empty()) {
        std::fprintf(stderr, "no session in the initialize answer\n");
        std::exit(1);
      }
      connection.post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
      // A notification has no JSON-RPC answer, but its POST still gets an HTTP response. It must
      // be read here, or the next read would take it for the answer to tools/list.
      connection.read();
      // Five unmeasured requests, so the samples leave out the first ones on a new session.
      for (int i = 0; i < 5; ++i) {
        connection.post(jsonRpcRequest(2, "tools/list"));
        connection.read();
      }
      // Counted after the warm-up, so once `ready` equals `clients` no set-up work is left.
      ++ready;
      while (!go) std::this_thread::yield();
      auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
      auto& samples = latencies[static_cast<size_t>(c)];
      while (Clock::now() < deadline) {
        auto start = Clock::now();
        connection.post(jsonRpcRequest(3, "tools/list"));
        connection.read();
        samples.push_back(millisecondsSince(start));
      }
    });
  }
  while (ready < clients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Both CPU readings are taken after the warm-up and before `go`, which keeps set-up out of the
  // differences below. Moving them after `go` would lose the first requests.
  const double ownBefore = ownCpuSeconds(), serverBefore = cpuSeconds(server);
  const auto start = Clock::now();
  go = true;
  for (auto& thread : threads) thread.join();
  const double elapsed = millisecondsSince(start) / 1000;
  // Samples of all clients are pooled, so the median is over requests, not a median of the
  // clients' medians.
  std::vector<double> all;
  for (auto& samples : latencies) all.insert(all.end(), samples.begin(), samples.end());
  return {static_cast<double>(all.size()) / elapsed, median(all), (ownCpuSeconds() - ownBefore) / elapsed,
          (cpuSeconds(server) - serverBefore) / elapsed};
}

// ---- one round of every figure for one server ----

struct Round {
  // Keyed by the printed label. main looks up the labels of the first server's round in every
  // other round, so measure has to give both servers the same labels.
  std::map<std::string, double> figures;
};

// Fills `round` in three stages: fresh processes for startup and memory, one stdio worker for
// three request kinds, then one HTTP server for both client counts.
void measure(const ServerUnderTest& server, double seconds, Round& round) {
  {
    std::vector<double> spawns;
    long rss = 0;
    for (int i = 0; i < 5; ++i) {
      // The span covers starting the process and its first answer. It ends before the memory is
      // read and before the peer is destroyed, so neither is counted.
      const auto start = Clock::now();
      StdioPeer peer(server.stdioCommand(), environmentWith({}));
      peer.call("initialize", kInitializeParams);
      spawns.push_back(millisecondsSince(start));
      // Each spawn overwrites this, so the memory figure is that of the last of the five, while
      // the time is their median.
      rss = rssKilobytes(peer.pid());
    }
    round.figures["spawn to initialize answer (ms)"] = median(spawns);
    round.figures["RSS after initialize (MB)"] = static_cast<double>(rss) / 1024;
  }
  {
    StdioPeer peer(server.stdioCommand(), environmentWith({}));
    peer.call("initialize", kInitializeParams);
    // Sent with send, not call: a notification gets no answer, and waiting for one would block.
    peer.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    struct Figure {
      const char* label;
      const char* method;
      std::string params;
    } figures[] = {
        {"stdio ping", "ping", ""},
        {"stdio tools/list", "tools/list", ""},
        {"stdio cheap tools/call", "tools/call", server.cheapCall},
    };
    for (const auto& figure : figures) {
      Rate rate = sequential(peer, figure.method, figure.params, seconds);
      round.figures[std::string(figure.label) + " (requests/s)"] = rate.perSecond;
      round.figures[std::string(figure.label) + " median latency (ms)"] = rate.medianMs;
    }
  }
  {
    const int port = freePort();
    // The server gets the read end. The write end stays open here until the server is stopped, so
    // the read end does not reach end of file during the measurement. O_CLOEXEC keeps the original
    // descriptors from passing through exec.
    int input[2];
    if (pipe2(input, O_CLOEXEC)) std::abort();
    pid_t pid = nurlo::bench::spawnQuiet(server.httpCommand(port), environmentWith(server.httpEnvironment(port)),
                                         input[0], -1);
    close(input[0]);
    // Tries to connect until the server listens, pausing 25 ms after each failure. 400 pauses make
    // about 10 seconds before giving up.
    for (int attempt = 0;; ++attempt) {
      if (int fd = connectTo(port); fd >= 0) {
        // This connection only proves that the port accepts; the clients open their own.
        close(fd);
        break;
      }
      if (attempt == 400) {
        std::fprintf(stderr, "%s did not start listening\n", server.name.c_str());
        std::exit(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Both counts use the same server process, so the run with 32 clients meets a server already
    // warmed by the run with one.
    for (int clients : {1, 32}) {
      HttpFigures figures = httpToolsList(port, pid, clients, seconds);
      const std::string label = "HTTP tools/list, " + std::to_string(clients) + (clients == 1 ? " client" : " clients");
      round.figures[label + " (requests/s)"] = figures.perSecond;
      round.figures[label + " median latency (ms)"] = figures.medianMs;
      round.figures[label + ": load generator CPU (cores)"] = figures.loadGeneratorCpu;
      round.figures[label + ": server CPU (cores)"] = figures.serverCpu;
    }
    stopProcess(pid);
    close(input[1]);
  }
}

// Whether a larger value of the figure is better.
bool higherIsBetter(const std::string& label) { return label.find("requests/s") != std::string::npos; }
// main prints these labels without a ratio, since more or less CPU use is not by itself a win.
bool isCpu(const std::string& label) { return label.find("CPU") != std::string::npos; }

}  // namespace

int main(int argc, char** argv) {
  // Made absolute so that a bare name such as "nurlo" means the file in the current folder.
  const std::string binary = std::filesystem::absolute(argc > 1 ? argv[1] : "build/release/nurlo").string();
  const std::string npmFolder = std::filesystem::absolute(argc > 2 ? argv[2] : "build/npm-bench").string();
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const double seconds = argc > 4 ? std::atof(argv[4]) : 2;
  // Writing to a server that has exited then fails with an error instead of killing the benchmark.
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const std::string reference = npmFolder + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js";
  // Checked before the temporary folder is made, so this early return leaves nothing behind.
  if (!std::filesystem::exists(reference)) {
    std::fprintf(stderr, "%s is missing: run scripts/setup.sh\n", reference.c_str());
    return 1;
  }
  char folder[] = "/tmp/nurlo-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  home = folder;
  // Without a limit on a session's actions: past the default 1,000 the
  // policy refuses every call, and the cheap-call figure would time refusals.
  std::filesystem::create_directories(home + "/.nurlo");
  // The temporary stream is closed at the end of this statement, so the file is fully written
  // before a server starts.
  std::ofstream(home + "/.nurlo/config.json") << R"({"policy":{"max_actions_per_session":0}})";

  // The order matters: the table below takes index 0 as nurlo and index 1 as the reference.
  const std::vector<ServerUnderTest> servers = {
      {"nurlo", [&] { return std::vector<std::string>{binary}; },
       [&](int port) {
         return std::vector<std::string>{binary, "--transport", "http", "--host", "127.0.0.1", "--port",
                                         std::to_string(port)};
       },
       [](int) { return std::vector<std::string>{}; }, R"({"name":"Wait","arguments":{"seconds":0}})"},
      {"reference", [&] { return std::vector<std::string>{"node", reference, "stdio"}; },
       [&](int) { return std::vector<std::string>{"node", reference, "streamableHttp"}; },
       [](int port) { return std::vector<std::string>{"PORT=" + std::to_string(port)}; },
       R"({"name":"echo","arguments":{"message":"hi"}})"},
  };

  std::printf("nurlo %s against the reference server, %d interleaved rounds, %.1f s per throughput figure\n",
              binary.c_str(), rounds, seconds);
  std::printf("load average at start: %s\n", loadAverage().c_str());
  std::vector<std::vector<Round>> results(servers.size());
  // Both servers are measured within each round, so a slow change in the machine's load touches
  // both rather than just the one measured last.
  for (int r = 0; r < rounds; ++r) {
    for (size_t s = 0; s < servers.size(); ++s) {
      Round round;
      measure(servers[s], seconds, round);
      results[s].push_back(std::move(round));
    }
    // Progress goes to stderr, which keeps it out of a table redirected from stdout.
    std::fprintf(stderr, "round %d of %d done\n", r + 1, rounds);
  }
  std::printf("load average at end:   %s\n\n", loadAverage().c_str());
  std::printf("%-58s %12s %12s %9s\n", "figure (median of rounds)", "nurlo", "reference", "nurlo wins");
  // The map is sorted by label, so rows come out in alphabetical order, not in the order measured.
  for (const auto& [label, unused] : results[0].front().figures) {
    std::vector<double> values[2];
    for (size_t s = 0; s < 2; ++s)
      for (const auto& round : results[s]) values[s].push_back(round.figures.at(label));
    const double ours = median(values[0]), theirs = median(values[1]);
    if (isCpu(label)) {
      std::printf("%-58s %12.2f %12.2f\n", label.c_str(), ours, theirs);
      continue;
    }
    // Divided so that above 1 favours nurlo in either case: 3,000 against 1,500 requests/s gives
    // 2.0x, and 5 ms against 20 ms gives 4.0x.
    const double ratio = higherIsBetter(label) ? ours / theirs : theirs / ours;
    std::printf("%-58s %12.3f %12.3f %8.1fx\n", label.c_str(), ours, theirs, ratio);
  }
  std::filesystem::remove_all(home);
  return 0;
}
