/*
 * Finds the docker executable, runs it as a child process with both output streams captured, and
 * turns the sizes it prints into byte counts. run() gets the path from binary(), spawns the tool,
 * then loops: wait briefly, drain both pipes, check for an exit, check the deadline. What was kept
 * goes through outcome(), which builds the Run handed to the caller. parseSize() and
 * reclaimableBytes() work only on text already collected, and no state carries over from one run
 * to the next.
 */
#include "capabilities/docker_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/platform.h"
#include "support/child_reaping.h"
#include "support/owned_fd.h"
#include "support/unicode_text.h"
#include "support/utf8_text.h"

extern char** environ;

namespace nurlo::DockerEngine {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 100ms;
constexpr auto kGracePeriod = 2s;
// Spent in real time whatever clock the caller passes, while the two spans above are measured on
// that clock.
constexpr auto kRealWait = 20ms;
// Enough of either stream for any answer the cleanup reads.
constexpr size_t kKeptBytes = 1 << 20;

struct Unit {
  std::string_view suffix;
  double multiple;
};
// parseSize() takes the first suffix that matches and every unit ends in "B", so the bare "B" must
// stay last: otherwise "512KB" would leave "512K", which is no number.
constexpr Unit kUnits[] = {{"EB", 1e18}, {"PB", 1e15}, {"TB", 1e12}, {"GB", 1e9}, {"MB", 1e6}, {"KB", 1e3}, {"B", 1}};

// stat follows links, so a link to a regular file passes. The type is checked too because a
// directory can also carry execute permission.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Reads what is there without waiting; closes the stream at its end.
void drain(OwnedFd& fd, std::string& kept) {
  char buffer[8192];
  while (fd.get() >= 0) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return;  // nothing more for now
    if (count == 0) {
      fd.reset();
      return;
    }
    // Once 1 MiB is kept, reading goes on and the surplus is dropped, so the pipe still empties
    // and the tool is not held up writing.
    size_t room = kKeptBytes > kept.size() ? kKeptBytes - kept.size() : 0;
    kept.append(buffer, std::min(room, static_cast<size_t>(count)));
  }
}

// Waits a moment of real time for either stream to have something (or to
// end); true when one did.
bool awaitOutput(const OwnedFd& out, const OwnedFd& err) {
  pollfd fds[2];
  nfds_t count = 0;
  for (const OwnedFd* fd : {&out, &err}) {
    if (fd->get() >= 0) fds[count++] = {fd->get(), POLLIN, 0};
  }
  // Both streams can end while the tool still runs. The same pause is taken and reported as quiet,
  // so run() keeps moving the clock towards its deadline.
  if (count == 0) {
    std::this_thread::sleep_for(kRealWait);
    return false;
  }
  int ready = ::poll(fds, count, static_cast<int>(kRealWait.count()));
  return ready > 0;
}

std::optional<pid_t> spawn(const std::string& executable, const std::vector<std::string>& arguments, int outFd,
                           int errFd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Never the worker's own standard input: that carries the client's messages.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The pipe ends passed in are close-on-exec but these duplicates are not, so they are what the
  // tool keeps.
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  // Blocked and ignored signals are inherited through exec, so the mask is emptied and the listed
  // signals go back to their default action; otherwise the tool could start out deaf to the
  // SIGTERM that run() sends.
  sigset_t emptyMask;
  sigemptyset(&emptyMask);
  posix_spawnattr_setsigmask(&attributes, &emptyMask);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A group of its own, so stopping it stops whatever it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // These point into the strings of argv, which must not change or go away before the spawn; the
  // list has to end with a null pointer.
  std::vector<char*> pointers;
  for (auto& text : argv) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawn(&pid, executable.c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::nullopt;
  return pid;
}

// Trimming comes before the cut, so "\nError: x\nmore" gives "Error: x" and not an empty line.
// Without a newline the whole text is returned.
std::string firstLine(const std::string& text) {
  std::string repaired = Utf8Text::repaired(text);
  std::string trimmed = UnicodeText::trimmed(repaired);
  return trimmed.substr(0, trimmed.find('\n'));
}

}  // namespace

const std::vector<std::string>& locations() {
  static const std::vector<std::string> paths = {"/opt/homebrew/bin/docker", "/usr/local/bin/docker",
                                                 "/Applications/Docker.app/Contents/Resources/bin/docker"};
  return paths;
}

std::optional<std::string> binary() {
  for (const std::string& location : locations()) {
    auto executable = platform().commandLineTools().executableAt(location);
    if (executable && isExecutableFile(*executable)) return executable;
  }
  return std::nullopt;
}

std::optional<Run> run(const std::vector<std::string>& arguments, Clock& clock) {
  auto executable = binary();
  if (!executable) return std::nullopt;
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return std::nullopt;
  OwnedFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return std::nullopt;
  OwnedFd errRead(errPipe[0]), errWrite(errPipe[1]);
  auto pid = spawn(*executable, arguments, outWrite.get(), errWrite.get());
  if (!pid) return std::nullopt;
  // The parent's copies must go, or the read ends would never report end of stream.
  outWrite.reset();
  errWrite.reset();
  // drain() reads until nothing is left, so a blocking read end would hang the loop and defeat the
  // deadline. Only the read ends change; the tool's own ends stay blocking.
  for (OwnedFd* fd : {&outRead, &errRead}) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);

  std::string out, err;
  auto deadline = clock.now() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(kRunLimitSeconds));
  int status = 0;
  while (true) {
    bool active = awaitOutput(outRead, errRead);
    drain(outRead, out);
    drain(errRead, err);
    pid_t ended = ::waitpid(*pid, &status, WNOHANG);
    if (ended == *pid) break;
    if (ended < 0 && errno != EINTR) return std::nullopt;
    if (clock.now() >= deadline) {
      ::kill(-*pid, SIGTERM);
      // The tool gets two seconds on the clock to end by itself before the kill. Even if it does,
      // the run yields nothing.
      auto graceEnd = clock.now() + kGracePeriod;
      while (::waitpid(*pid, &status, WNOHANG) == 0) {
        if (clock.now() >= graceEnd) {
          ::kill(-*pid, SIGKILL);
          ChildReaping::reap(*pid);
          break;
        }
        clock.sleepFor(kPollInterval);
      }
      return std::nullopt;
    }
    // Only a quiet spell counts against the limit here, so a clock that
    // does not really sleep still gives the tool real time to answer.
    if (!active) clock.sleepFor(kPollInterval);
  }
  // What the tool wrote just before it ended; a helper it left running may
  // keep the pipes open, so only what is already there is taken.
  drain(outRead, out);
  drain(errRead, err);

  return outcome(ChildReaping::shellExitCode(status), out, err);
}

Run outcome(int status, const std::string& output, const std::string& errors) {
  Run result;
  result.status = status;
  // Repairing leaves valid UTF-8 unchanged, so any difference marks the output as invalid.
  bool valid = Utf8Text::repaired(output) == output;
  std::string trimmed = valid ? UnicodeText::trimmed(output) : "";
  result.output = trimmed.empty() ? "ok" : trimmed;
  result.firstErrorLine = firstLine(errors);
  return result;
}

int64_t parseSize(std::string_view text) {
  std::string_view token = text;
  size_t start = token.find_first_not_of(' ');
  if (start != std::string_view::npos) {
    token = token.substr(start);
    token = token.substr(0, token.find(' '));
  }
  std::string upper(token);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "512kB" is now "512KB": it matches "KB", leaves "512" and gives 512000.
  for (const Unit& unit : kUnits) {
    if (!std::string_view(upper).ends_with(unit.suffix)) continue;
    std::string_view number = std::string_view(upper).substr(0, upper.size() - unit.suffix.size());
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must fill everything before the suffix; an empty or partly read one, as in
    // "1.5GIB" under "B", counts as 0.
    if (error != std::errc() || end != number.data() + number.size()) value = 0;
    double bytes = std::trunc(value * unit.multiple);
    // Beyond what a size can be: no size at all.
    if (!std::isfinite(bytes) || bytes >= 9.2e18 || bytes <= -9.2e18) return 0;
    // The bounds above keep the value inside the 64-bit range, where this conversion is defined.
    return static_cast<int64_t>(bytes);
  }
  return 0;
}

int64_t reclaimableBytes(std::string_view output) {
  int64_t sum = 0;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    std::vector<std::string_view> pieces;
    size_t from = 0;
    while (from <= line.size()) {
      size_t tab = line.find('\t', from);
      if (tab == std::string_view::npos) tab = line.size();
      // Empty fields are dropped, so doubled tabs act as one.
      if (tab > from) pieces.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    if (pieces.size() < 2) continue;
    // With Images at 2GB, Local Volumes at 5GB and Build Cache at 500MB, the sum is 2500000000.
    if (pieces[0] == "Local Volumes") continue;
    // A total beyond what a size can be is no size at all, as one such
    // size is.
    if (__builtin_add_overflow(sum, parseSize(pieces[1]), &sum)) return 0;
  }
  return sum;
}

}  // namespace nurlo::DockerEngine
