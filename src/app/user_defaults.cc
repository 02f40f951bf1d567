#include "app/user_defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <expected>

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
  explicit FolderLock(const std::string& folder) {
    if (!FileIO::ensureDirectory(folder)) return;
    fd_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd_) return;
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        fd_.reset();
        return;
      }
    }
  }
  bool held() const { return fd_.ok(); }

 private:
  OwnedFd fd_;  // closing it releases the lock
};

// The value stored under the key, if the store can be read and holds one.
std::optional<nlohmann::json> stored(const std::string& path, const std::string& key) {
  auto contents = load(path);
  if (!contents) return std::nullopt;
  auto value = contents->find(key);
  if (value == contents->end()) return std::nullopt;
  return std::move(*value);
}

bool store(const std::string& path, const std::string& key, nlohmann::json value) {
  FolderLock lock(path.substr(0, path.rfind('/')));
  if (!lock.held()) {
    warn("Could not save " + key + ": the folder of " + path + " could not be opened. Check that it is a folder you "
         "may write in.");
    return false;
  }
  auto contents = load(path);
  if (!contents && !contents.error().lasting) {
    warn("Could not save " + key + ": " + path + " could not be read, as " + contents.error().why + ". Try again.");
    return false;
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
      return false;
    }
    warn(path + " could not be read, as " + why + ". It was moved to " + *aside + " and the app's settings start over.");
    contents = nlohmann::json::object();
  }
  (*contents)[key] = std::move(value);
  return FileIO::writeAtomically(path, JsonText::prettyPlainSlashes(*contents), 0600);
}

}  // namespace

UserDefaults::UserDefaults(std::string home) : path_(std::move(home) + "/.nurlo/defaults.json") {}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  MutexLock lock(storeMutex());
  auto value = stored(path_, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool UserDefaults::setString(const std::string& key, const std::string& value) {
  MutexLock lock(storeMutex());
  return store(path_, key, value);
}

bool UserDefaults::boolean(const std::string& key) const {
  MutexLock lock(storeMutex());
  auto value = stored(path_, key);
  return value && value->is_boolean() && value->get<bool>();
}

bool UserDefaults::setBoolean(const std::string& key, bool value) {
  MutexLock lock(storeMutex());
  return store(path_, key, value);
}

}  // namespace nurlo
