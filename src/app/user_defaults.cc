#include "app/user_defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <expected>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "support/file_io.h"
#include "support/json_reader.h"
#include "support/json_text.h"
#include "support/owned_fd.h"
#include "support/thread_annotations.h"
#include "support/unreadable_file.h"
#include "support/warn.h"

namespace nurlo {
namespace {

// Writers in this process take turns, so two keys set at once both survive.
// It guards the file, which no variable stands for: nothing is GUARDED_BY it.
Mutex& storeMutex() {
  static Mutex mutex;
  return mutex;
}

// A few keys: a larger file is no store of this app's, and is never read
// whole at every look.
constexpr size_t kLargestStore = 1024 * 1024;

// Why a file can't be read, and whether it may be set aside for that: only
// what is there for good (its kind, size or contents) moves it, never a
// failure that may pass.
struct Unreadable {
  std::string why;
  bool lasting = true;
};

// The store: empty when there is no file or it is empty; else its object, or
// why there is none. Only a small regular file is opened, never through a
// link, so a pipe can't keep the reader waiting nor a link lead elsewhere.
std::expected<nlohmann::json, Unreadable> load(const std::string& path) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0) {
    if (errno == ENOENT) return nlohmann::json::object();
    return std::unexpected(Unreadable{std::string("it could not be looked at (") + std::strerror(errno) + ")", false});
  }
  if (S_ISDIR(seen.st_mode)) return std::unexpected(Unreadable{"it is a folder"});
  if (S_ISLNK(seen.st_mode)) return std::unexpected(Unreadable{"it is a symbolic link"});
  if (!S_ISREG(seen.st_mode)) return std::unexpected(Unreadable{"it is not a regular file"});
  if (static_cast<uint64_t>(seen.st_size) > kLargestStore) {
    return std::unexpected(Unreadable{"it is larger than " + std::to_string(kLargestStore / (1024 * 1024)) + " MiB"});
  }
  auto bytes = FileIO::readRegular(path, kLargestStore);
  if (!bytes) {
    const bool denied = ::access(path.c_str(), R_OK) != 0 && errno == EACCES;
    return std::unexpected(Unreadable{denied ? "it may not be opened for reading" : "it could not be opened", denied});
  }
  if (bytes->empty()) return nlohmann::json::object();
  auto parsed = JsonReader::read(*bytes);
  if (!parsed && parsed.error() == JsonReader::Refusal::tooDeep) {
    return std::unexpected(
        Unreadable{"it nests more than " + std::to_string(JsonReader::kDeepestOutside) + " levels deep"});
  }
  if (!parsed || !parsed->is_object()) return std::unexpected(Unreadable{"it holds no JSON object"});
  return std::move(*parsed);
}

// Holds the store's folder locked while one process reads, changes and
// writes the file: other processes (the app, a set-up from the command line)
// wait, so none writes back what it read before another's change, nor sets
// aside a file another has just written anew.
class FolderLock {
 public:
  // `wait` false: the lock is taken only if it is free at once.
  FolderLock(const std::string& folder, bool wait) {
    if (!FileIO::ensureDirectory(folder)) return;
    fd_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd_) return;
    while (::flock(fd_.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
      if (errno != EINTR) {
        busy_ = errno == EWOULDBLOCK;
        fd_.reset();
        return;
      }
    }
  }
  bool held() const { return fd_.ok(); }
  // Held by another process when asked.
  bool busy() const { return busy_; }

 private:
  OwnedFd fd_;  // closing it releases the lock
  bool busy_ = false;
};

// The value stored under the key, if the store can be read and holds one.
std::optional<nlohmann::json> stored(const std::string& path, const std::string& key) {
  auto contents = load(path);
  if (!contents) return std::nullopt;
  auto value = contents->find(key);
  if (value == contents->end()) return std::nullopt;
  return std::move(*value);
}

enum class Stored { saved, failed, busy };

using Settings = std::vector<std::pair<std::string, nlohmann::json>>;

// The settings' names, for what is said about them.
std::string namesOf(const Settings& settings) {
  std::string names;
  for (const auto& [key, value] : settings) names += (names.empty() ? "" : ", ") + key;
  return names;
}

Stored storeSettings(const std::string& path, const Settings& settings, bool wait) {
  const std::string key = namesOf(settings);
  FolderLock lock(path.substr(0, path.rfind('/')), wait);
  if (lock.busy()) return Stored::busy;
  if (!lock.held()) {
    warn("Could not save " + key + ": the folder of " + path + " could not be opened. Check that it is a folder you "
         "may write in.");
    return Stored::failed;
  }
  auto contents = load(path);
  if (!contents && !contents.error().lasting) {
    warn("Could not save " + key + ": " + path + " could not be read, as " + contents.error().why + ". Try again.");
    return Stored::failed;
  }
  if (!contents) {
    // Written over, a file that can't be read would be lost; left in place,
    // no setting could ever be saved. It is kept for a person to look at,
    // and the settings start over.
    const std::string& why = contents.error().why;
    auto aside = UnreadableFile::moveAside(path);
    if (!aside) {
      warn("Could not save " + key + ": " + path + " could not be read, as " + why +
           ", nor moved aside. Remove it to start the app's settings over.");
      return Stored::failed;
    }
    warn(path + " could not be read, as " + why + ". It was moved to " + *aside + " and the app's settings start over.");
    contents = nlohmann::json::object();
  }
  for (const auto& [name, value] : settings) (*contents)[name] = value;
  return FileIO::writeAtomically(path, JsonText::prettyPlainSlashes(*contents), 0600) ? Stored::saved
                                                                                      : Stored::failed;
}

bool store(const std::string& path, const std::string& key, nlohmann::json value) {
  return storeSettings(path, Settings{{key, std::move(value)}}, true) == Stored::saved;
}

// The settings saved soon, and the thread that takes them to their files.
// The folder's lock is only tried, never waited for: a setting saved while
// the thread waits for one file's lock is taken with the next try, and the
// wait for it can end at a bound.
class Saver {
 public:
  static Saver& shared() {
    // Never destroyed: its thread may still try a lock as the process ends.
    static auto* saver = new Saver;
    return *saver;
  }

  void save(const std::string& path, const std::string& key, nlohmann::json value) {
    MutexLock lock(mutex_);
    waiting_[path][key] = std::move(value);
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    changed_.notify_all();
  }

  // A setting saved now, as it waits: the older value saved soon would
  // otherwise be written over it.
  void forget(const std::string& path, const std::string& key) {
    MutexLock lock(mutex_);
    auto file = waiting_.find(path);
    if (file == waiting_.end()) return;
    file->second.erase(key);
    if (file->second.empty()) waiting_.erase(file);
    changed_.notify_all();
  }

  std::optional<nlohmann::json> waiting(const std::string& path, const std::string& key) {
    MutexLock lock(mutex_);
    auto file = waiting_.find(path);
    if (file == waiting_.end()) return std::nullopt;
    auto value = file->second.find(key);
    if (value == file->second.end()) return std::nullopt;
    return value->second;
  }

  bool settle(std::chrono::milliseconds bound) {
    MutexLock lock(mutex_);
    const bool done = changed_.wait_for(lock.forWait(), bound, [this] {
      mutex_.assertHeld();
      return waiting_.empty();
    });
    if (done) return true;
    for (const auto& [path, keys] : waiting_) {
      for (const auto& [key, value] : keys) {
        warn("Could not save " + key + ": another process kept the folder of " + path +
             " locked. It was not saved; set it again.");
      }
    }
    return false;
  }

 private:
  // A lock held elsewhere is tried again this often.
  static constexpr std::chrono::milliseconds kRetry{50};

  void run() {
    MutexLock lock(mutex_);
    for (;;) {
      changed_.wait(lock.forWait(), [this] {
        mutex_.assertHeld();
        return !waiting_.empty();
      });
      bool anyBusy = false;
      for (const auto& path : paths()) {
        Settings settings(waiting_[path].begin(), waiting_[path].end());
        Stored stored;
        {
          MutexUnlock unlocked(mutex_);
          MutexLock writers(storeMutex());
          stored = storeSettings(path, settings, false);
        }
        if (stored == Stored::busy) {
          anyBusy = true;
          continue;
        }
        // Saved, or said why not: done with, unless set again meanwhile.
        auto& keys = waiting_[path];
        for (const auto& [key, value] : settings) {
          if (auto now = keys.find(key); now != keys.end() && now->second == value) keys.erase(now);
        }
        if (keys.empty()) waiting_.erase(path);
      }
      changed_.notify_all();
      if (anyBusy) changed_.wait_for(lock.forWait(), kRetry);
    }
  }

  std::vector<std::string> paths() REQUIRES(mutex_) {
    std::vector<std::string> names;
    for (const auto& [path, keys] : waiting_) names.push_back(path);
    return names;
  }

  Mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::map<std::string, nlohmann::json>> waiting_ GUARDED_BY(mutex_);
  bool started_ GUARDED_BY(mutex_) = false;
};

}  // namespace

UserDefaults::UserDefaults(std::string home) : path_(std::move(home) + "/.nurlo/defaults.json") {}

// A reader takes no lock: the file is only ever replaced whole.
std::optional<std::string> UserDefaults::string(const std::string& key) const {
  auto value = Saver::shared().waiting(path_, key);
  if (!value) value = stored(path_, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool UserDefaults::setString(const std::string& key, const std::string& value) {
  MutexLock lock(storeMutex());
  Saver::shared().forget(path_, key);
  return store(path_, key, value);
}

bool UserDefaults::boolean(const std::string& key) const {
  auto value = Saver::shared().waiting(path_, key);
  if (!value) value = stored(path_, key);
  return value && value->is_boolean() && value->get<bool>();
}

bool UserDefaults::setBoolean(const std::string& key, bool value) {
  MutexLock lock(storeMutex());
  Saver::shared().forget(path_, key);
  return store(path_, key, value);
}

void UserDefaults::setBooleanSoon(const std::string& key, bool value) { Saver::shared().save(path_, key, value); }

bool UserDefaults::settle(std::chrono::milliseconds bound) { return Saver::shared().settle(bound); }

}  // namespace nurlo
