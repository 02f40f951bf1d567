/*
 * Runs the program under test as a child process and exchanges JSON-RPC messages with it, one per
 * line. pump() moves what the child wrote into outBuffer_ and errBuffer_, and the readers and
 * waits take their text from there, so waiting on one stream normally drains the other too. A
 * descriptor of -1 stands for a closed stream. status_ is set once the child has been reaped,
 * after which its id must not be used again. runNurlo() takes a child through its whole life in
 * one call.
 */
#include "testing/nurlo_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace nurlo::testing {

namespace {

// Passes on only the listed variables, so the rest of the tester's environment can't change how
// the child behaves.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& extra, const std::string& home) {
  std::map<std::string, std::string> env;
  for (const char* name : {"PATH", "LANG", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  env["HOME"] = home;
  // Applied last, so a test can replace any of the values above, HOME included.
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

NurloProcess::NurloProcess(Options options) {
  if (options.home) {
    home_ = *options.home;
  } else {
    ownHome_.emplace();
    home_ = ownHome_->path();
  }
  // As with a pipe, [0] is the reading end: the child gets in[0], out[1] and err[1], the test
  // keeps the others. All are close-on-exec, so the child holds only its copies on 0 to 2, and no
  // other child can keep a stream open by inheriting an end.
  int in[2], out[2], err[2];
  socketStdio_ = options.socketStdio;
  if (socketStdio_) {
    // in[1] and out[0] are the test's end, in[0] and out[1] the child's.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair)) throw std::runtime_error("socketpair");
    in[1] = pair[0];
    // A second descriptor for the same socket, so that stdin_ and stdout_ can each be closed on
    // their own.
    out[0] = ::fcntl(pair[0], F_DUPFD_CLOEXEC, 0);
    in[0] = pair[1];
    out[1] = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 0);
    if (out[0] < 0 || out[1] < 0 || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  } else if (options.socketPairs) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) || pipe2(err, O_CLOEXEC)) {
      throw std::runtime_error("socketpair");
    }
  } else if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdinFile) {
    posix_spawn_file_actions_addopen(&actions, 0, options.stdinFile->c_str(), O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Spawn actions run in the order they were added, so a relative stdinFile is opened from the
  // test's own directory, before this change.
  if (options.workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A child inherits the signal mask of the thread that starts it; an empty one keeps signals
  // blocked here from being blocked there.
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv{options.binary};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  // prlimit sets the limit and then becomes the binary, under the same id.
  if (options.descriptorLimit) {
    // Sets the soft and the hard limit alike: 64 gives "--nofile=64:64".
    argv.insert(argv.begin(), {"/usr/bin/prlimit", fmt::format("--nofile={0}:{0}", *options.descriptorLimit), "--"});
  }
  // setpriv drops to the user and then becomes what follows, under the same id.
  if (options.user) {
    const passwd* entry = ::getpwuid(*options.user);
    // A user id without a passwd entry uses its own number as the group.
    const gid_t group = entry ? entry->pw_gid : static_cast<gid_t>(*options.user);
    // Goes in front of prlimit when both are asked for, so setpriv runs first and prlimit already
    // runs as the user.
    argv.insert(argv.begin(), {"/usr/bin/setpriv", fmt::format("--reuid={}", *options.user),
                               fmt::format("--regid={}", group), "--clear-groups", "--"});
  }
  // The pointers lead into the strings of argv and env, so neither vector may change before
  // posix_spawn() returns.
  std::vector<char*> argvPointers;
  for (auto& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  auto env = childEnvironment(options.env, home_);
  std::vector<char*> envPointers;
  for (auto& e : env) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);

  // Has to be copied before err[1] is closed below.
  if (options.stderrFillable) stderrWriter_ = ::fcntl(err[1], F_DUPFD_CLOEXEC, 0);
  int rc = posix_spawn(&pid_, argv.front().c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Checked only after the child's ends are closed here. If the test kept the writing ends, its
  // reads would never see the end of the child's output.
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  stdin_ = in[1];
  stdout_ = out[0];
  stderr_ = err[0];
  if (options.stdinFile) closeStdin();
}

NurloProcess::~NurloProcess() {
  // SIGKILL can't be caught, so the wait ends, and it leaves no zombie. With status_ set the id
  // may already belong to another process.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
  closeStdin();
  if (stdout_ >= 0) ::close(stdout_);
  if (stderr_ >= 0) ::close(stderr_);
  if (stderrWriter_ >= 0) ::close(stderrWriter_);
  if (unreadStderr_ >= 0) ::close(unreadStderr_);
}

void NurloProcess::fillStderr() {
  if (stderrWriter_ < 0) throw std::runtime_error("fillStderr() needs stderrFillable");
  // What the child wrote so far is kept; from here on nothing is read.
  pump(std::chrono::milliseconds(0));
  // The reading end is put aside but stays open: closing it would make the child's writes fail
  // instead of block.
  std::swap(unreadStderr_, stderr_);
  // Non-blocking only while it fills: the child shares the pipe's flags.
  const int flags = ::fcntl(stderrWriter_, F_GETFL);
  ::fcntl(stderrWriter_, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, '.');
  while (::write(stderrWriter_, block.data(), block.size()) > 0) {
  }
  // A block of up to 4096 bytes goes into a pipe whole or not at all, so the loop above can leave
  // a smaller gap; single bytes fill it.
  while (::write(stderrWriter_, ".", 1) > 0) {
  }
  ::fcntl(stderrWriter_, F_SETFL, flags);
}

void NurloProcess::sendLine(const std::string& line) {
  std::string data = line + "\n";
  size_t offset = 0;
  while (offset < data.size()) {
    ssize_t written = ::write(stdin_, data.data() + offset, data.size() - offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to child failed");
    }
    offset += static_cast<size_t>(written);
  }
}

// Gives up when patience runs out or the child's input is gone. After a false, part of the line
// may already have been sent.
bool NurloProcess::offerLine(const std::string& line, std::chrono::milliseconds patience) {
  if (stdin_ < 0) return false;
  const std::string data = line + "\n";
  const auto deadline = std::chrono::steady_clock::now() + patience;
  sigset_t brokenPipe;
  sigset_t before;
  // SIGPIPE is blocked for this thread only, so a write to a closed pipe gives EPIPE and doesn't
  // end the test process.
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
  bool taken = true;
  for (size_t offset = 0; offset < data.size();) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd out{stdin_, POLLOUT, 0};
    if (left.count() <= 0 || ::poll(&out, 1, static_cast<int>(left.count())) <= 0 || !(out.revents & POLLOUT)) {
      taken = false;
      break;
    }
    // POLLOUT promises room for some bytes, not for all, and a blocking write of a long line could
    // outlast the deadline.
    const int flags = ::fcntl(stdin_, F_GETFL);
    ::fcntl(stdin_, F_SETFL, flags | O_NONBLOCK);
    const ssize_t written = ::write(stdin_, data.data() + offset, data.size() - offset);
    // Saved because the fcntl() that restores the flags may overwrite errno.
    const int error = errno;
    ::fcntl(stdin_, F_SETFL, flags);
    errno = error;
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == EPIPE) {
        // Takes the pending SIGPIPE without waiting; otherwise it would be delivered as soon as
        // the old mask is back.
        const timespec now{};
        ::sigtimedwait(&brokenPipe, nullptr, &now);
      }
      taken = false;
      break;
    }
    offset += static_cast<size_t>(written);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return taken;
}

void NurloProcess::closeStdout() {
  if (stdout_ < 0) return;
  // stdin_ may still hold the same socket open, so closing this descriptor alone wouldn't end the
  // reading side.
  if (socketStdio_) ::shutdown(stdout_, SHUT_RD);
  ::close(stdout_);
  stdout_ = -1;
}

void NurloProcess::killClient() {
  // The child only waits to be killed: nothing but async-signal-safe calls
  // after a fork in a process with threads.
  const pid_t holder = ::fork();
  if (holder == 0) {
    for (;;) ::pause();
  }
  if (holder < 0) throw std::runtime_error("fork");
  // The fork holds copies of both ends, so these closes end nothing yet. The streams end when the
  // holder is killed, as they do when a client process dies.
  for (int* end : {&stdin_, &stdout_}) {
    if (*end >= 0) ::close(*end);
    *end = -1;
  }
  ::kill(holder, SIGKILL);
  int raw = 0;
  ::waitpid(holder, &raw, 0);
}

void NurloProcess::closeStdin() {
  if (stdin_ < 0) return;
  // The socket stays open for the answers; only the child's input ends.
  if (socketStdio_ && !status_) ::shutdown(stdin_, SHUT_WR);
  ::close(stdin_);
  stdin_ = -1;
}

// Polls once and reads each ready stream at most once, so callers loop. poll() skips a descriptor
// of -1, which leaves out closed streams and, without readingAnswers, stdout.
void NurloProcess::pump(std::chrono::milliseconds timeout, bool readingAnswers) {
  pollfd fds[2] = {{readingAnswers ? stdout_ : -1, POLLIN, 0}, {stderr_, POLLIN, 0}};
  int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
  if (ready <= 0) return;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    // POLLHUP can come while data is still unread, so the end is taken only from a read of 0
    // bytes.
    if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) (i == 0 ? outBuffer_ : errBuffer_).append(buffer, static_cast<size_t>(got));
    if (got == 0) {
      ::close(fds[i].fd);
      (i == 0 ? stdout_ : stderr_) = -1;
    }
  }
}

std::optional<std::string> NurloProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A long line arrives in many reads: each looks only at what it brought.
  for (std::size_t searched = 0;;) {
    if (auto newline = outBuffer_.find('\n', searched); newline != std::string::npos) {
      std::string line = outBuffer_.substr(0, newline);
      outBuffer_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Comes after the search, so lines already buffered are still handed out once the child has
    // closed its output.
    if (left.count() <= 0 || (stdout_ < 0 && stderr_ < 0)) return std::nullopt;
    // No further line can come. One last read of stderr collects what may explain it, for the
    // error text of request().
    if (stdout_ < 0) {
      pollfd fd{stderr_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) > 0) {
        char buffer[4096];
        ssize_t got = ::read(stderr_, buffer, sizeof buffer);
        if (got > 0) errBuffer_.append(buffer, static_cast<size_t>(got));
        else { ::close(stderr_); stderr_ = -1; }
      }
      return std::nullopt;
    }
    // If 65536 bytes held no newline, the next search starts at 65536.
    searched = outBuffer_.size();
    pump(left);
  }
}

std::optional<nlohmann::json> NurloProcess::readMessage(std::chrono::milliseconds timeout) {
  auto line = readLine(timeout);
  if (!line) return std::nullopt;
  return nlohmann::json::parse(*line);
}

nlohmann::json NurloProcess::request(const std::string& method, nlohmann::json params,
                                     std::chrono::milliseconds timeout) {
  int id = nextId_++;
  send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  // Messages with another id, notifications included, are dropped, and each one read starts the
  // time-out afresh.
  for (;;) {
    auto message = readMessage(timeout);
    if (!message) throw std::runtime_error("no response to " + method + "; stderr: " + errBuffer_);
    if (message->value("id", nlohmann::json()) == id) return *message;
  }
}

// errBuffer_ is never cut, so text that arrived before the call matches too.
bool NurloProcess::waitForStderr(const std::string& text, std::chrono::milliseconds timeout, bool readingAnswers) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (errBuffer_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (stdout_ < 0 && stderr_ < 0)) return errBuffer_.find(text) != std::string::npos;
    pump(std::min(left, std::chrono::milliseconds(100)), readingAnswers);
  }
  return true;
}

std::string NurloProcess::stderrText() {
  pump(std::chrono::milliseconds(0));
  return errBuffer_;
}

// Gives only what has been read so far, without the lines readLine() has taken.
std::string NurloProcess::stdoutText() { return outBuffer_; }

ExitStatus NurloProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      ExitStatus status;
      status.exited = WIFEXITED(raw);
      // An exit with 3 gives exited true and code 3; a death by SIGKILL gives exited false and
      // code 9.
      status.code = status.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
      status_ = status;
      // Collect what is left on the pipes.
      while (stdout_ >= 0 || stderr_ >= 0) pump(std::chrono::milliseconds(200));
      return status;
    }
    // On a time-out the child keeps running and status_ stays unset, so wait() can be called
    // again.
    if (std::chrono::steady_clock::now() > deadline) return ExitStatus{};
    // Reading while waiting lets a child that is blocked on a full pipe go on and exit.
    if (stdout_ >= 0 || stderr_ >= 0) pump(std::chrono::milliseconds(20));
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void NurloProcess::signal(int number) { ::kill(pid_, number); }

RunResult runNurlo(NurloProcess::Options options) {
  NurloProcess process(std::move(options));
  // Ends the child's input at once, so a child that reads until the end can finish.
  process.closeStdin();
  RunResult result;
  result.status = process.wait();
  result.out = process.stdoutText();
  result.err = process.stderrText();
  return result;
}

nlohmann::json initializeParams(const std::string& name, const std::string& version) {
  return {{"protocolVersion", version},
          {"capabilities", nlohmann::json::object()},
          {"clientInfo", {{"name", name}, {"version", "1.0"}}}};
}

}  // namespace nurlo::testing
