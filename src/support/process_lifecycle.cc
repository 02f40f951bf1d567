#include "support/process_lifecycle.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "support/warn.h"

namespace nurlo::ProcessLifecycle {
namespace {

#if defined(__APPLE__)
constexpr const char* kLogoutSender = "macOS";
#else
constexpr const char* kLogoutSender = "the system";
#endif

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Runs the step on a thread of its own and waits for it at most `bound`: a
// step held up (a lock another thread keeps, a slow disk) must not keep the
// process from ending.
void runBounded(const std::function<void()>& step, std::chrono::milliseconds bound) {
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  try {
    std::thread([step, finished] {
      try {
        step();
      } catch (...) {
      }
      finished->set_value();
    }).detach();
  } catch (...) {
    return;
  }
  done.wait_for(bound);
}

}  // namespace

void blockStopSignals() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void unblockStopSignals() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::chrono::steady_clock::time_point startedAt() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

std::string formatUptime(double seconds) {
  if (seconds < 90) return fmt::format("{:.1f}s", seconds);
  return fmt::format("{:.0f}m{:02.0f}s", std::floor(seconds / 60), std::fmod(seconds, 60));
}

std::string uptime() {
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - startedAt();
  return formatUptime(elapsed.count());
}

std::string name(int signal) {
  switch (signal) {
    case 1: return "SIGHUP";
    case 2: return "SIGINT";
    case 15: return "SIGTERM";
    default: return "signal " + std::to_string(signal);
  }
}

void note(std::string_view message) {
  warn(fmt::format("[lifecycle +{}] {}", uptime(), message));
}

void installSignalHandlers(std::function<void(int signal)> lastStep) {
  startedAt();
  signal(SIGPIPE, SIG_IGN);
  blockStopSignals();
  // The signals are blocked everywhere and collected here, one at a time,
  // never inside a signal handler.
  std::thread([lastStep = std::move(lastStep)] {
    sigset_t set = stopSignals();
    for (;;) {
      int received = 0;
      if (sigwait(&set, &received) != 0) continue;
      // The exit below must happen whatever becomes of the note.
      try {
        note("received " + name(received) +
             ". This is a request to stop, not a crash: the app's Emergency Stop and Reload MCP clients send it "
             "to every running worker, and so does " + kLogoutSender + " at logout. Exiting cleanly so the "
             "client can start a fresh process.");
      } catch (...) {
      }
      if (lastStep) runBounded([lastStep, received] { lastStep(received); }, lastStepBound);
      ::_exit(0);
    }
  }).detach();
}

}  // namespace nurlo::ProcessLifecycle
