#include "support/process_lifecycle.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <optional>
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

// How long a stop signal's line may still take once the last step is done.
constexpr std::chrono::milliseconds kLineGrace{100};

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Starts the step on a thread of its own, and says when it has ended: a step
// held up (a lock another thread keeps, a slow disk, a stderr nobody reads)
// must not keep the process from ending. None when no thread could start.
std::optional<std::future<void>> startOnItsOwn(std::function<void()> step) {
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  try {
    std::thread([step = std::move(step), finished] {
      try {
        step();
      } catch (...) {
      }
      finished->set_value();
    }).detach();
  } catch (...) {
    return std::nullopt;
  }
  return done;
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
      const auto until = std::chrono::steady_clock::now() + lastStepBound;
      // The last step first, so that nothing begins once the signal has
      // come, and the note beside it: the exit below happens at the bound
      // whatever becomes of either, a note held by a full stderr among them.
      std::optional<std::future<void>> stepped;
      if (lastStep) stepped = startOnItsOwn([lastStep, received] { lastStep(received); });
      auto noted = startOnItsOwn([received] {
        note("received " + name(received) +
             ". This is a request to stop, not a crash: the app's Emergency Stop and Reload MCP clients send it "
             "to every running worker, and so does " + kLogoutSender + " at logout. Exiting cleanly so the "
             "client can start a fresh process.");
      });
      if (stepped) stepped->wait_until(until);
      // A line not written by now is held by its reader (a stderr nobody
      // drains): it is given a moment more, not the rest of the bound.
      if (noted) noted->wait_until(std::min(until, std::chrono::steady_clock::now() + kLineGrace));
      ::_exit(0);
    }
  }).detach();
}

}  // namespace nurlo::ProcessLifecycle
