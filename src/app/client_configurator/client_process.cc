#include "app/client_configurator/client_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "support/child_reaping.h"
#include "support/owned_fd.h"

extern char** environ;

namespace nurlo::ClientProcess {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child that daemonises may leave a grandchild holding our pipes; once the
// child itself has ended we read what is there for this long and stop.
constexpr auto kDrainAfterExit = 500ms;
constexpr auto kGracePeriod = 500ms;

struct Pipe {
  OwnedFd read;
  OwnedFd write;
};

std::optional<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{OwnedFd(fds[0]), OwnedFd(fds[1])};
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// One output as it is kept: whole, or its start and its latest bytes.
class Sink {
 public:
  Sink(std::string& text, std::optional<std::size_t> kept) : text_(text), half_(kept ? *kept / 2 : 0), bounded_(kept) {}

  void append(const char* bytes, std::size_t size) {
    if (!bounded_) return (void)text_.append(bytes, size);
    const std::size_t head = std::min(size, half_ - std::min(half_, text_.size()));
    text_.append(bytes, head);
    tail_.append(bytes + head, size - head);
    if (tail_.size() > 2 * half_) drop();
  }

  // Puts the end kept after the start.
  void finish() {
    if (tail_.size() > half_) drop();
    if (dropped_) text_.append("\n\u2026\n");
    text_.append(tail_);
    tail_.clear();
  }

 private:
  void drop() {
    tail_.erase(0, tail_.size() - half_);
    dropped_ = true;
  }

  std::string& text_;
  std::string tail_;
  std::size_t half_;
  bool bounded_;
  bool dropped_ = false;
};

// Reads what is ready on the open pipes within `wait`; a pipe at its end is closed.
void pump(OwnedFd (&fds)[2], Sink* (&sinks)[2], std::chrono::milliseconds wait) {
  pollfd polls[2];
  int map[2];
  nfds_t count = 0;
  for (int i = 0; i < 2; ++i) {
    if (!fds[i]) continue;
    map[count] = i;
    polls[count++] = {fds[i].get(), POLLIN, 0};
  }
  if (count == 0) {
    std::this_thread::sleep_for(wait);
    return;
  }
  if (::poll(polls, count, static_cast<int>(wait.count())) <= 0) return;
  for (nfds_t n = 0; n < count; ++n) {
    if (polls[n].revents == 0) continue;
    int i = map[n];
    char chunk[16384];
    ssize_t got = ::read(fds[i].get(), chunk, sizeof chunk);
    if (got > 0) sinks[i]->append(chunk, static_cast<std::size_t>(got));
    else if (got == 0 || (errno != EINTR && errno != EAGAIN)) fds[i].reset();
  }
}

std::chrono::milliseconds remaining(Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return std::clamp(left, 0ms, 100ms);
}

}  // namespace

std::vector<std::string> environmentWithPath(const std::string& path) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "PATH=", 5) != 0) environment.emplace_back(*entry);
  }
  environment.push_back("PATH=" + path);
  return environment;
}

std::expected<Outcome, std::string> run(const Request& request) {
  // The message is made before a pipe already open is closed, which may set errno.
  std::optional<Pipe> out = makePipe();
  if (!out) return std::unexpected(std::string(std::strerror(errno)));
  std::optional<Pipe> err = makePipe();
  if (!err) return std::unexpected(std::string(std::strerror(errno)));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err->write.get(), STDERR_FILENO);
  if (!request.workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());
  }
  // Its own process group, so a time-out ends everything it started, with
  // default signal handling whatever this process ignores or blocks.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaddset(&defaults, number);
  }
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv{request.executable};
  argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment = request.environment;
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> envPointers = pointersTo(environment);
  pid_t pid = -1;
  int error = posix_spawn(&pid, request.executable.c_str(), &actions, &attributes, argvPointers.data(),
                          envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  out->write.reset();
  err->write.reset();
  if (error != 0) return std::unexpected(std::string(std::strerror(error)));

  Outcome outcome;
  OwnedFd fds[2] = {std::move(out->read), std::move(err->read)};
  Sink output(outcome.output, request.kept);
  Sink errors(outcome.errors, request.kept);
  Sink* sinks[2] = {&output, &errors};
  const auto deadline = Clock::now() + request.timeout;
  // The child stays unreaped until we are done, so its group id cannot be
  // reused while we may still signal the group.
  while (!ChildReaping::hasEnded(pid) && Clock::now() < deadline) pump(fds, sinks, remaining(deadline));
  if (!ChildReaping::hasEnded(pid)) {
    outcome.timedOut = true;
    ::kill(-pid, SIGTERM);
    const auto graceEnd = Clock::now() + kGracePeriod;
    while (!ChildReaping::hasEnded(pid) && Clock::now() < graceEnd) pump(fds, sinks, remaining(graceEnd));
    ::kill(-pid, SIGKILL);
  }
  const auto drainEnd = Clock::now() + kDrainAfterExit;
  while ((fds[0] || fds[1]) && Clock::now() < drainEnd) pump(fds, sinks, remaining(drainEnd));
  fds[0].reset();
  fds[1].reset();
  output.finish();
  errors.finish();
  outcome.status = ChildReaping::shellExitCode(ChildReaping::reap(pid));
  return outcome;
}

}  // namespace nurlo::ClientProcess
