/*
 * Keeps two on/off switches in step between the environment, the configuration file and the
 * running configuration. One Preference object per switch does the work, and the functions of the
 * two namespaces forward to it. A read asks the environment first, then a cached value that holds
 * while the file's path and modification date stay the same, then the file. A write goes to the
 * active configuration, the file and the cache in turn, and then tells RuntimeStore.
 */
#include "config/preferences.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "session/runtime_store.h"
#include "support/file_io.h"
#include "support/json_reader.h"
#include "support/json_text.h"
#include "support/thread_annotations.h"
#include "support/warn.h"

namespace nurlo {

namespace {

using Stamp = std::optional<std::pair<time_t, long>>;  // seconds and nanoseconds

// None when the file cannot be examined. Two such results compare equal, so the defaults used for
// a missing file are cached too.
Stamp modificationDate(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

Stamp now() {
  timespec time{};
  ::clock_gettime(CLOCK_REALTIME, &time);
  return std::pair{time.tv_sec, time.tv_nsec};
}

// Absent and empty decide nothing. A word other than these four, compared without regard to case,
// is off, so "2" gives false and still overrides the file.
std::optional<bool> flagFromValue(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::string word;
  for (char c : *value) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "1" || word == "true" || word == "on" || word == "yes";
}

// One persisted switch: its names, its field, and the cache of the value last
// read from the file, so that an unchanged file is not parsed again.
class Preference {
 public:
  Preference(const char* variable, const char* key, bool PolicySettings::*field)
      : variable_(variable), key_(key), field_(field) {}

  // Judges the map it is given, not the process's own variables as isEnabled() does.
  std::optional<bool> environmentFlag(const Environment& environment) const {
    auto found = environment.find(variable_);
    if (found == environment.end()) return std::nullopt;
    return flagFromValue(found->second);
  }

  bool isEnabled() {
    const char* value = std::getenv(variable_);
    if (auto verdict = flagFromValue(value ? std::optional<std::string>(value) : std::nullopt)) return *verdict;
    const std::string path = ServerConfig::configURL();
    // Taken before the file is read: a change in between leaves an older date in the cache, so the
    // next call reads again. The other order could pin an old value to a new date.
    Stamp date = modificationDate(path);
    MutexLock lock(mutex_);
    // The path counts as well, since configURL() is worked out anew at each call and may name
    // another file.
    if (cached_ && cachedURL_ == path && cached_->first == date) return cached_->second;
    // Only the file and the defaults count here; the variable was asked above.
    bool configured = ServerConfig::parse(FileIO::read(path), path, {}).policy.*field_;
    cached_ = {date, configured};
    cachedURL_ = path;
    return configured;
  }

  void setEnabled(bool enabled) {
    // The change is made in place under the configuration's lock, so an update from another thread
    // at the same time is not lost.
    updateActiveConfig([&](ServerConfig& config) { config.policy.*field_ = enabled; });
    persist(enabled);
    {
      // The clock, not the file's date: the next read goes back to the file.
      MutexLock lock(mutex_);
      cached_ = {now(), enabled};
      cachedURL_ = ServerConfig::configURL();
    }
    RuntimeStore::shared().noteSessionsChanged();
  }

  std::expected<std::string, std::string> merging(bool enabled, const std::optional<std::string>& fileData) const {
    nlohmann::json root = nlohmann::json::object();
    // No file and an empty one both start from an empty object; text that does not parse is
    // refused rather than replaced.
    if (fileData && !fileData->empty()) {
      auto parsed = JsonReader::read(*fileData);
      if (!parsed && parsed.error() == JsonReader::Refusal::tooDeep) {
        return std::unexpected("config.json nests more than " + std::to_string(JsonReader::kDeepestOutside) +
                               " levels deep");
      }
      // A syntax error or a number no double holds.
      if (!parsed) return std::unexpected(JsonReader::fault(*fileData));
      root = std::move(*parsed);
      if (root.is_array()) return std::unexpected("config.json is not an object");
      if (!root.is_object()) return std::unexpected("the file holds neither a JSON object nor an array");
    }
    // operator[] adds a null when the key is absent, and the next line makes an object of it. The
    // check also covers a string or number, on which setting a key would throw.
    nlohmann::json& policy = root["policy"];
    if (!policy.is_object()) policy = nlohmann::json::object();
    policy[key_] = enabled;
    return JsonText::prettyPlainSlashes(root) + "\n";
  }

 private:
  void persist(bool enabled) {
    const std::string path = ServerConfig::configURL();
    const std::string report = std::string("Could not save ") + key_ + " to " + path + ": ";
    // A configuration file kept elsewhere and linked into place stays linked:
    // the real file is rewritten, never the link.
    std::error_code ignored;
    std::string target = std::filesystem::weakly_canonical(path, ignored).string();
    if (ignored) target = path;
    const std::string folder = std::filesystem::path(target).parent_path().string();
    if (!FileIO::ensureDirectory(folder)) {
      warn(report + std::strerror(errno));
      return;
    }
    auto merged = merging(enabled, FileIO::read(target));
    if (!merged) {
      warn(report + merged.error());
      return;
    }
    // Keep the mode the user gave the file; a new file is the user's alone.
    struct stat info {};
    // The mask drops the file type bits from st_mode: 0100644 gives 0644.
    mode_t mode = ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
    if (!FileIO::writeAtomically(target, *merged, mode)) warn(report + std::strerror(errno));
  }

  const char* variable_;
  const char* key_;
  bool PolicySettings::*field_;
  // Asked and set from any thread.
  Mutex mutex_;
  // The outer optional is empty until a first read or write; a Stamp of none inside it means the
  // file could not be examined.
  std::optional<std::pair<Stamp, bool>> cached_ GUARDED_BY(mutex_);
  std::string cachedURL_ GUARDED_BY(mutex_);
};

// Built on first use and kept for the process, so the functions of its namespace share one cache
// and one mutex.
Preference& cookies() {
  static Preference preference("QORVEL_AUTO_ACCEPT_COOKIES", "auto_accept_cookies", &PolicySettings::autoAcceptCookies);
  return preference;
}

Preference& compactText() {
  static Preference preference("QORVEL_COMPACT_READ_TEXT", "compact_read_text", &PolicySettings::compactReadText);
  return preference;
}

}  // namespace

namespace AutoAcceptCookiesPreference {
bool isEnabled() { return cookies().isEnabled(); }
void setEnabled(bool enabled) { cookies().setEnabled(enabled); }
std::optional<bool> environmentFlag(const Environment& environment) { return cookies().environmentFlag(environment); }
std::expected<std::string, std::string> merging(bool enabled, const std::optional<std::string>& fileData) {
  return cookies().merging(enabled, fileData);
}
}  // namespace AutoAcceptCookiesPreference

namespace CompactReadTextPreference {
bool isEnabled() { return compactText().isEnabled(); }
void setEnabled(bool enabled) { compactText().setEnabled(enabled); }
std::optional<bool> environmentFlag(const Environment& environment) {
  return compactText().environmentFlag(environment);
}
std::expected<std::string, std::string> merging(bool enabled, const std::optional<std::string>& fileData) {
  return compactText().merging(enabled, fileData);
}
}  // namespace CompactReadTextPreference

}  // namespace nurlo
