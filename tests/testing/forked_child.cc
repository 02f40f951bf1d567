/*
 * Two pipes, one for each direction, are made before the fork so that both processes inherit them.
 * Each side then keeps one end to write and one to read, and the same methods pick the right end
 * by inChild_. Joining takes the exit status and clears the id, after which the destructor only
 * closes pipes.
 */
#include "testing/forked_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <stdexcept>

namespace nurlo::testing {

ForkedChild::ForkedChild(std::function<int(ForkedChild&)> body) {
  if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Each side closes the ends it does not use; a copy left open would keep a reader from seeing
    // the end of the pipe when the other side exits.
    inChild_ = true;
    ::close(toChild_[1]);
    ::close(toParent_[0]);
    int status = 1;
    try {
      status = body(*this);
    } catch (...) {
      // An exception in the body becomes status 99 and does not unwind into the forked copy of the
      // test.
      status = 99;
    }
    ::_exit(status);
  }
  ::close(toChild_[0]);
  ::close(toParent_[1]);
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    join();
  }
  for (int fd : {toChild_[1], toParent_[0]}) {
    if (fd >= 0) ::close(fd);
  }
}

void ForkedChild::signal() {
  const char byte = 1;
  int fd = inChild_ ? toParent_[1] : toChild_[1];
  // The other side may have exited already: that shows in its status when
  // joined, never as this process killed by SIGPIPE in the middle of a test.
  sigset_t brokenPipe;
  sigset_t before;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
  ssize_t written;
  while ((written = ::write(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  if (written < 0 && errno == EPIPE) {
    // The failed write left SIGPIPE pending on this thread; the zero timeout takes it without
    // waiting, before the old mask could let it through.
    const timespec now{};
    ::sigtimedwait(&brokenPipe, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool ForkedChild::waitForSignal() {
  char byte = 0;
  int fd = inChild_ ? toChild_[0] : toParent_[0];
  ssize_t got;
  do {
    got = ::read(fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  // A read of 0 bytes means the other side closed its end, which gives false.
  return got == 1;
}

bool ForkedChild::signalledWithin(std::chrono::milliseconds timeout) {
  // poll also reports a hang-up, which is why an exit counts as a signal here.
  pollfd watched{inChild_ ? toChild_[0] : toParent_[0], POLLIN, 0};
  int ready;
  while ((ready = ::poll(&watched, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return false;
  waitForSignal();
  return true;
}

void ForkedChild::closeInheritedDescriptors() {
  std::array<int, 2> kept = {toChild_[0], toParent_[1]};
  std::ranges::sort(kept);
  // With 5 and 8 kept, this closes 3 to 4, then 6 to 7, then everything from 9 up. Sorting makes
  // the gaps come in order.
  unsigned first = 3;
  for (int fd : kept) {
    if (static_cast<unsigned>(fd) > first) ::close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = std::max(first, static_cast<unsigned>(fd) + 1);
  }
  ::close_range(first, UINT_MAX, 0);
}

int ForkedChild::join() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A second join returns -1 at once, and the destructor will not kill an id that may be reused.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nurlo::testing
