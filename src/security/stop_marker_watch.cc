#include "security/stop_marker_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "security/shared_runtime_control.h"
#include "support/file_io.h"
#include "support/user_paths.h"

namespace nurlo {
namespace {

constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;
// After these the watch no longer covers the folder at the path.
constexpr uint32_t kLostEvents = kSelfEvents | IN_IGNORED | IN_UNMOUNT;

}  // namespace

StopMarkerWatch& StopMarkerWatch::shared() {
  static StopMarkerWatch* watch = new StopMarkerWatch();  // never destroyed: calls may ask during exit
  return *watch;
}

StopMarkerWatch::~StopMarkerWatch() {
  if (fd_ >= 0) ::close(fd_);
}

int StopMarkerWatch::start() {
  MutexLock lock(startMutex_);
  const std::string home = UserPaths::home();
  const std::string markerPath = SharedRuntimeControl::emergencyStopMarkerPath();
  if (fd_ < 0 && !broken_.load()) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
      broken_.store(true);
      return -1;
    }
    const uint32_t folderOnly = IN_ONLYDIR | IN_DONT_FOLLOW;
    folderWatch_ = ::inotify_add_watch(fd, UserPaths::runtimeDirectory().c_str(), kEntryEvents | kSelfEvents | folderOnly);
    // The folder above: the marker's folder itself moved away or replaced.
    parentWatch_ = ::inotify_add_watch(fd, UserPaths::supportDirectory().c_str(), kEntryEvents | kSelfEvents | folderOnly);
    if (folderWatch_ < 0 || parentWatch_ < 0) {
      ::close(fd);
      broken_.store(true);
      return -1;
    }
    fd_ = fd;
    markerHome_ = home;
    markerPath_ = markerPath;
  }
  if (fd_ < 0 || broken_.load() || markerPath != markerPath_) return -1;
  // Whatever happened while no one serviced the watch is looked at afresh.
  changes_.fetch_add(1);
  serviced_.store(true);
  return fd_;
}

void StopMarkerWatch::stop() { serviced_.store(false); }

void StopMarkerWatch::noteChange() { changes_.fetch_add(1); }

void StopMarkerWatch::drain() {
  alignas(inotify_event) char buffer[4096];
  bool reported = false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reported = true;
    for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(got);) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof(inotify_event);
      if (event.mask & kLostEvents) {
        broken_.store(true);
      } else if (event.wd == parentWatch_ && event.len > 0 && std::strcmp(name, "runtime") == 0) {
        broken_.store(true);
      }
      // A lost queue (IN_Q_OVERFLOW) needs nothing more: any change means
      // the marker is looked up again.
      at += sizeof(inotify_event) + event.len;
    }
  }
  if (reported) changes_.fetch_add(1);
}

bool StopMarkerWatch::markerPresent() {
  // markerHome_ and markerPath_ are set before serviced_ is first set, and
  // never again. The home folder is compared rather than the marker's path
  // built anew for every question.
  if (!serviced_.load() || broken_.load() || !UserPaths::isHome(markerHome_)) {
    return FileIO::exists(SharedRuntimeControl::emergencyStopMarkerPath());
  }
  const uint64_t changes = changes_.load();
  const uint64_t lookedUp = lookedUp_.load();
  if (lookedUp != UINT64_MAX && (lookedUp >> 1) == changes) return (lookedUp & 1) != 0;
  const bool present = FileIO::exists(markerPath_);
  // A change counted meanwhile leaves this look-up stale: it is stored under
  // the count read before it, so the next question looks again.
  lookedUp_.store(changes << 1 | (present ? 1 : 0));
  return present;
}

}  // namespace nurlo
