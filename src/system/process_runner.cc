#include "system/process_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <expected>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "support/ascii_text.h"
#include "support/child_reaping.h"
#include "support/owned_fd.h"
#include "support/utf8_text.h"
#include "support/worker_pool.h"

extern char** environ;

namespace nurlo {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPollInterval = 20ms;
constexpr auto kGracePeriod = 2s;
constexpr auto kOutputDrainWait = 2s;
constexpr auto kLoginPathProbeLimit = 5s;
constexpr double kDefaultTimeout = 10;
// Deadlines further out than this are as good as never and would overflow the clock.
constexpr double kLongestTimeout = 100.0 * 365 * 24 * 3600;

struct Pipe {
  OwnedFd read;
  OwnedFd write;
};

std::optional<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{OwnedFd(fds[0]), OwnedFd(fds[1])};
}

// Writes to a pipe whose reader may be gone without raising SIGPIPE in this
// process, whatever its disposition.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  ssize_t written = ::write(fd, data, size);
  int error = errno;
  if (written < 0 && error == EPIPE && !sigismember(&pendingBefore, SIGPIPE)) {
    timespec zero{};
    sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

std::vector<std::string> environmentWithPath(const std::optional<std::string>& path) {
  std::vector<std::string> entries;
  bool replaced = false;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (path && text.starts_with("PATH=")) {
      if (replaced) continue;
      text = "PATH=" + *path;
      replaced = true;
    }
    entries.push_back(std::move(text));
  }
  if (path && !replaced) entries.push_back("PATH=" + *path);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

enum class ErrorStream { mergedWithOutput, discarded };

struct SpawnRequest {
  std::string executable;
  std::vector<std::string> arguments;  // without argv[0]
  std::vector<std::string> environment;
  int stdinFd = -1;  // -1: the null device
  int outputFd = -1;
  ErrorStream errors = ErrorStream::mergedWithOutput;
};

// Starts the child in a process group of its own (so a time-out can stop
// everything it started), with no blocked signals and default dispositions
// for the signals nurlo ignores or handles. Returns the pid or an errno.
std::expected<pid_t, int> spawnChild(SpawnRequest request) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);

  if (request.stdinFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, request.stdinFd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, request.outputFd, STDOUT_FILENO);
  if (request.errors == ErrorStream::mergedWithOutput) {
    posix_spawn_file_actions_adddup2(&actions, request.outputFd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  sigset_t emptyMask;
  sigemptyset(&emptyMask);
  posix_spawnattr_setsigmask(&attributes, &emptyMask);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP,
                     SIGTTIN, SIGTTOU}) {
    sigaddset(&defaults, number);
  }
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv;
  argv.reserve(request.arguments.size() + 1);
  argv.push_back(request.executable);
  argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> envPointers = pointersTo(request.environment);

  pid_t pid = -1;
  int error = posix_spawn(&pid, request.executable.c_str(), &actions, &attributes, argvPointers.data(),
                          envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::unexpected(error);
  return pid;
}

// Whether a process other than a zombie is still in the group: killed
// members take a moment to die, and zombies of processes nobody reaps stay
// in it for good.
bool groupHasLiveMembers(pid_t group) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool live = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string path = std::string("/proc/") + entry->d_name + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    ssize_t size = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (size <= 0) continue;
    stat[size] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything but ends at the last ")".
    const char* close = std::strrchr(stat, ')');
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (close == nullptr || std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  ::closedir(proc);
  return live;
}

// Kills what is left of the group and waits, a bounded time, until it is gone.
void endGroup(pid_t group) {
  ::kill(-group, SIGKILL);
  auto until = Clock::now() + kGracePeriod;
  while (groupHasLiveMembers(group) && Clock::now() < until) std::this_thread::sleep_for(1ms);
}

// Moves bytes between the runner and a child's pipes: standard input out,
// the merged output in, keeping at most `cap` bytes.
class PipePump {
 public:
  PipePump(OwnedFd output, OwnedFd input, std::string inputData, std::size_t cap)
      : output_(std::move(output)), input_(std::move(input)), inputData_(std::move(inputData)), cap_(cap) {
    if (input_) {
      ::fcntl(input_.get(), F_SETFL, ::fcntl(input_.get(), F_GETFL) | O_NONBLOCK);
      if (inputData_.empty()) input_.reset();
    }
  }

  bool outputEnded() const { return !output_; }

  // Waits up to `wait` for the pipes to be ready and serves them once.
  void serve(Clock::duration wait) {
    pollfd fds[2];
    nfds_t count = 0;
    int outputIndex = -1, inputIndex = -1;
    if (output_) {
      outputIndex = static_cast<int>(count);
      fds[count++] = {output_.get(), POLLIN, 0};
    }
    if (input_) {
      inputIndex = static_cast<int>(count);
      fds[count++] = {input_.get(), POLLOUT, 0};
    }
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    int timeoutMs = static_cast<int>(std::clamp<long long>(millis, 0, 1000));
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      return;
    }
    if (::poll(fds, count, timeoutMs) <= 0) return;
    if (inputIndex >= 0 && fds[inputIndex].revents != 0) writeInput();
    if (outputIndex >= 0 && fds[outputIndex].revents != 0) readOutput();
  }

  void closeInput() { input_.reset(); }

  std::string takeOutput() { return std::move(buffer_); }
  bool truncated() const { return truncated_; }

 private:
  void readOutput() {
    char chunk[65536];
    ssize_t count = ::read(output_.get(), chunk, sizeof chunk);
    if (count < 0) {
      if (errno != EINTR && errno != EAGAIN) output_.reset();
      return;
    }
    if (count == 0) {
      output_.reset();
      return;
    }
    std::size_t size = static_cast<std::size_t>(count);
    std::size_t room = cap_ - std::min(cap_, buffer_.size());
    buffer_.append(chunk, std::min(size, room));
    if (size > room) truncated_ = true;
  }

  void writeInput() {
    ssize_t count = writeWithoutSigpipe(input_.get(), inputData_.data() + inputOffset_,
                                        inputData_.size() - inputOffset_);
    if (count < 0) {
      if (errno != EINTR && errno != EAGAIN) input_.reset();  // the child stopped reading: not our failure
      return;
    }
    inputOffset_ += static_cast<std::size_t>(count);
    if (inputOffset_ >= inputData_.size()) input_.reset();
  }

  OwnedFd output_;
  OwnedFd input_;
  std::string inputData_;
  std::size_t inputOffset_ = 0;
  std::size_t cap_;
  std::string buffer_;
  bool truncated_ = false;
};

void serveUntil(PipePump& pump, Clock::time_point until) {
  auto left = until - Clock::now();
  pump.serve(std::min<Clock::duration>(std::max<Clock::duration>(left, 0ms), kPollInterval));
}

// Stops everything the command started: SIGTERM to its process group, a
// grace period for the child to end, then SIGKILL to the whole group.
// A cancellation during the grace period kills at once.
void stopGroup(pid_t pid, PipePump& pump, const std::stop_token& stop) {
  ::kill(-pid, SIGTERM);
  auto graceEnd = Clock::now() + kGracePeriod;
  while (!ChildReaping::hasEnded(pid) && Clock::now() < graceEnd && !stop.stop_requested()) serveUntil(pump, graceEnd);
  ::kill(-pid, SIGKILL);
}

// Waits for the rest of the output after the child ended; a process that
// left the group and keeps the pipe open cannot hold the run any longer than
// this, nor past a cancellation.
void drainOutput(PipePump& pump, const std::stop_token& stop = {}) {
  auto until = Clock::now() + kOutputDrainWait;
  while (!pump.outputEnded() && Clock::now() < until && !stop.stop_requested()) serveUntil(pump, until);
}

Clock::time_point deadlineAfter(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(std::min(seconds, kLongestTimeout)));
}

bool isValidUtf8(const std::string& bytes) { return Utf8Text::repaired(bytes) == bytes; }

std::optional<std::string> probeLoginPath() {
  auto pipe = makePipe();
  if (!pipe) return std::nullopt;
  auto pid = spawnChild({.executable = "/bin/zsh",
                         .arguments = {"-lc", R"(printf "%s" "$PATH")"},
                         .environment = environmentWithPath(std::nullopt),
                         .outputFd = pipe->write.get(),
                         .errors = ErrorStream::discarded});
  pipe->write.reset();
  if (!pid) return std::nullopt;
  PipePump pump(std::move(pipe->read), OwnedFd(), "", kProcessOutputCap);
  auto deadline = Clock::now() + kLoginPathProbeLimit;
  while (!ChildReaping::hasEnded(*pid) && Clock::now() < deadline) serveUntil(pump, deadline);
  if (!ChildReaping::hasEnded(*pid)) {
    // A login profile that hangs must not leave anything behind.
    ::kill(-*pid, SIGKILL);
    ChildReaping::reap(*pid);
    return std::nullopt;
  }
  ChildReaping::reap(*pid);
  drainOutput(pump);
  std::string output = pump.takeOutput();
  if (!isValidUtf8(output)) return std::nullopt;
  std::string path(AsciiText::trimmed(output));
  if (path.empty()) return std::nullopt;
  return path;
}

const std::optional<std::string>& loginPath() {
  static std::once_flag once;
  static std::optional<std::string> value;
  std::call_once(once, [] { value = probeLoginPath(); });
  return value;
}

// The termination status as the platform reports it: the exit code, or the
// number of the signal that ended the child.
int32_t terminationStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
  return -1;
}

std::string wholeSecondsText(double seconds) {
  double whole = std::trunc(seconds);
  if (whole >= 9.0e18) return fmt::format("{:.0f}", whole);
  return std::to_string(static_cast<long long>(whole));
}

}  // namespace

ProcessOutput runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::optional<std::string>& stdinData, double timeout, std::stop_token stop) {
  // The command runs in processes of its own: this thread only waits on
  // them. Refused before anything starts when too many calls wait already.
  WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::mayBeLong);
  const std::optional<std::string>& path = loginPath();

  auto outputPipe = makePipe();
  std::optional<Pipe> inputPipe;
  if (stdinData) inputPipe = makePipe();
  if (!outputPipe || (stdinData && !inputPipe)) {
    return {"Failed to launch " + executable + ": " + std::strerror(errno), -1};
  }

  auto pid = spawnChild({.executable = executable,
                         .arguments = arguments,
                         .environment = environmentWithPath(path),
                         .stdinFd = inputPipe ? inputPipe->read.get() : -1,
                         .outputFd = outputPipe->write.get()});
  // Only the child may hold these ends, so the end of its output is seen.
  outputPipe->write.reset();
  if (inputPipe) inputPipe->read.reset();
  if (!pid) return {"Failed to launch " + executable + ": " + std::strerror(pid.error()), -1};

  PipePump pump(std::move(outputPipe->read), inputPipe ? std::move(inputPipe->write) : OwnedFd(),
                stdinData.value_or(""), kProcessOutputCap);

  if (!std::isfinite(timeout) || timeout <= 0) timeout = kDefaultTimeout;
  auto deadline = deadlineAfter(timeout);
  bool timedOut = false;
  bool cancelled = false;
  while (!ChildReaping::hasEnded(*pid)) {
    if (stop.stop_requested()) {
      cancelled = true;
      pump.closeInput();
      ::kill(-*pid, SIGKILL);
      break;
    }
    if (Clock::now() >= deadline) {
      timedOut = true;
      pump.closeInput();
      stopGroup(*pid, pump, stop);
      break;
    }
    serveUntil(pump, deadline);
  }
  // The child is still unreaped, so its group's id cannot have been reused:
  // what it left behind in the group ends with it.
  endGroup(*pid);
  int waitStatus = ChildReaping::reap(*pid);
  drainOutput(pump, stop);

  std::string bytes = pump.takeOutput();
  bool truncated = pump.truncated();
  if (truncated) bytes.resize(Utf8Text::lengthWithoutPartialTail(bytes));
  std::string text = Utf8Text::repaired(bytes);
  if (truncated) {
    text += fmt::format("\n\n[TRUNCATED at {} bytes. Narrow the command, or pipe it through head/grep.]",
                        kProcessOutputCap);
  }
  if (cancelled) {
    text += "\n\n[STOPPED: the call was cancelled and the command was killed.]";
    return {std::move(text), -1};
  }
  if (!timedOut) return {std::move(text), terminationStatus(waitStatus)};
  // No advice to leave it running in the background: what it started there
  // ends with its process group, as the command itself does.
  text += "\n\n[TIMED OUT after " + wholeSecondsText(timeout) +
          "s and the command was killed. Raise the timeout argument.]";
  return {std::move(text), -1};
}

ProcessOutput runCommand(const std::string& command, CommandMode mode, double timeout, std::stop_token stop) {
  if (mode == CommandMode::osascript) return runProcess("/usr/bin/osascript", {"-"}, command, timeout, stop);
  return runProcess("/bin/zsh", {"-c", command}, std::nullopt, timeout, stop);
}

}  // namespace nurlo
