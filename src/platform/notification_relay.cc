#include "platform/notification_relay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <optional>
#include <utility>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/file_io.h"
#include "support/user_paths.h"
#include "support/warn.h"

namespace nurlo {
namespace {

constexpr std::string_view kPrefix = "notify-";
// Notification names are short reverse-domain names; a longer datagram is
// not one of ours.
constexpr size_t kMaxName = 255;
// How often a listener looks whether its socket is still where posters look.
constexpr std::chrono::milliseconds kLookAgain{1000};

std::optional<sockaddr_un> addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::atomic<NotificationRelay*> processRelay = nullptr;

// A socket file as the kernel knows it, when a socket stands at `path`.
std::optional<std::pair<dev_t, ino_t>> socketAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

}  // namespace

struct NotificationRelay::Listener {
  std::string path;
  std::string folder;
  int socket = -1;  // the first bound; the thread's own while it runs
  int wake = -1;
  std::atomic<bool> stopping = false;
  std::thread thread;
  Mutex mutex;
  // Bound at the path anew and not yet taken up by the thread, which reads
  // what it holds once it does: nothing sent to it meanwhile is lost.
  int renewed GUARDED_BY(mutex) = -1;
  // The socket last bound at the path.
  std::optional<std::pair<dev_t, ino_t>> bound GUARDED_BY(mutex);

  ~Listener() {
    if (thread.joinable()) {
      stopping = true;
      uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
      thread.join();
    }
    MutexLock guard(mutex);
    if (renewed >= 0) ::close(renewed);
    if (socket >= 0) ::close(socket);
    if (wake >= 0) ::close(wake);
    if (!path.empty()) ::unlink(path.c_str());
  }

  // Moved aside with the runtime folder (or ~/.nurlo), the socket is where no
  // poster looks: one is bound at the path again, for the thread to take up.
  void keep() {
    MutexLock guard(mutex);
    if (bound && socketAt(path) == bound) return;
    FileIO::ensureDirectory(folder);
    const auto address = addressOf(path);
    const int fresh = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fresh < 0 || !address) {
      if (fresh >= 0) ::close(fresh);
      return;
    }
    ::unlink(path.c_str());  // whatever took the name is no socket of this listener's
    if (::bind(fresh, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
      ::close(fresh);
      return;
    }
    ::chmod(path.c_str(), 0600);
    if (renewed >= 0) ::close(renewed);
    renewed = fresh;
    bound = socketAt(path);
    uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
  }

  // The socket bound anew, once there is one, in place of `current`.
  int takeUp(int current) {
    MutexLock guard(mutex);
    if (renewed < 0) return current;
    if (current != socket) ::close(current);
    return std::exchange(renewed, -1);
  }
};

NotificationRelay::NotificationRelay(std::string folder, std::string owner)
    : folder_(std::move(folder)), owner_(std::move(owner)) {}

NotificationRelay::~NotificationRelay() {
  MutexLock guard(lock_);
  listeners_.clear();
}

NotificationRelay* NotificationRelay::process() { return processRelay.load(); }

void NotificationRelay::enableForProcess() {
  if (processRelay.load()) return;
  // Never destroyed: listener threads may be delivering while the process ends.
  static auto* relay = new NotificationRelay(UserPaths::runtimeDirectory(), std::to_string(::getpid()));
  processRelay.store(relay);
}

void NotificationRelay::post(const std::string& name) {
  if (name.empty() || name.size() > kMaxName) return;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder_, error);
  if (error) return;
  const std::string own = std::string(kPrefix) + owner_ + "-";
  std::vector<std::string> targets;
  for (const auto& entry : entries) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with(kPrefix) || file.starts_with(own)) continue;
    std::error_code typeError;
    if (!entry.is_socket(typeError)) continue;
    targets.push_back(entry.path().string());
  }
  if (targets.empty()) return;
  int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sender < 0) return;
  for (const auto& target : targets) {
    auto address = addressOf(target);
    if (!address) continue;
    ssize_t sent = ::sendto(sender, name.data(), name.size(), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    // Nobody bound to it: the observer's process is gone.
    if (sent < 0 && errno == ECONNREFUSED) ::unlink(target.c_str());
  }
  ::close(sender);
}

NotificationRelay::Token NotificationRelay::listen(const std::string& name, Deliver deliver) {
  MutexLock guard(lock_);
  const Token token = nextToken_++;
  auto listener = std::make_unique<Listener>();
  FileIO::ensureDirectory(folder_);
  listener->path = folder_ + "/" + std::string(kPrefix) + owner_ + "-" + std::to_string(token);
  auto address = addressOf(listener->path);
  if (!address) {
    warn("the runtime folder's path is too long for a notification socket; " + name +
         " from other processes will not arrive");
    listener->path.clear();
    return 0;
  }
  ::unlink(listener->path.c_str());  // left by an earlier process with our id
  listener->socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  listener->wake = ::eventfd(0, EFD_CLOEXEC);
  if (listener->socket < 0 || listener->wake < 0 ||
      ::bind(listener->socket, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    warn("could not listen for " + name + " from other processes: " + std::strerror(errno));
    listener->path.clear();
    return 0;
  }
  ::chmod(listener->path.c_str(), 0600);
  listener->folder = folder_;
  {
    MutexLock own(listener->mutex);
    listener->bound = socketAt(listener->path);
  }
  listener->thread = std::thread([listener = listener.get(), name, deliver = std::move(deliver)] {
    std::array<char, kMaxName + 1> buffer{};
    // Delivers what waits on `from`, each datagram once.
    const auto readAll = [&](int from) {
      for (;;) {
        const ssize_t size = ::recv(from, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (size < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (std::string_view(buffer.data(), static_cast<size_t>(size)) == name) deliver(name);
      }
    };
    int current = listener->socket;
    for (;;) {
      pollfd fds[2] = {{current, POLLIN, 0}, {listener->wake, POLLIN, 0}};
      const int ready = ::poll(fds, 2, static_cast<int>(kLookAgain.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) {
        uint64_t count = 0;
        [[maybe_unused]] auto taken = ::read(listener->wake, &count, sizeof count);
        if (listener->stopping) break;
      } else if (ready == 0) {
        listener->keep();
      }
      readAll(current);
      // What came to the socket left behind was read above; what comes to
      // the new one waits there until now.
      current = listener->takeUp(current);
    }
    if (current != listener->socket) ::close(current);
  });
  listeners_.emplace(token, std::move(listener));
  return token;
}

void NotificationRelay::keepListening() {
  MutexLock guard(lock_);
  for (auto& [token, listener] : listeners_) listener->keep();
}

void NotificationRelay::stop(Token token) {
  std::unique_ptr<Listener> listener;
  {
    MutexLock guard(lock_);
    auto found = listeners_.find(token);
    if (found == listeners_.end()) return;
    listener = std::move(found->second);
    listeners_.erase(found);
  }
}

}  // namespace nurlo
