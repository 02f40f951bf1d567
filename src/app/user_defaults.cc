#include "app/user_defaults.h"

#include <nlohmann/json.hpp>

#include <expected>

#include "support/file_io.h"
#include "support/json_reader.h"
#include "support/json_text.h"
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

// The store: empty when the file is missing or empty; else its object, or
// why there is none to read.
std::expected<nlohmann::json, std::string> load(const std::string& path) {
  auto bytes = FileIO::read(path);
  if (!bytes || bytes->empty()) return nlohmann::json::object();
  auto parsed = JsonReader::read(*bytes);
  if (!parsed && parsed.error() == JsonReader::Refusal::tooDeep) {
    return std::unexpected("it nests more than " + std::to_string(JsonReader::kDeepestOutside) + " levels deep");
  }
  if (!parsed || !parsed->is_object()) return std::unexpected(std::string("it holds no JSON object"));
  return std::move(*parsed);
}

// The value stored under the key, if the store can be read and holds one.
std::optional<nlohmann::json> stored(const std::string& path, const std::string& key) {
  auto contents = load(path);
  if (!contents) return std::nullopt;
  auto value = contents->find(key);
  if (value == contents->end()) return std::nullopt;
  return std::move(*value);
}

bool store(const std::string& path, const std::string& key, nlohmann::json value) {
  auto contents = load(path);
  if (!contents) {
    // Written over, a file that can't be read would be lost; left in place,
    // no setting could ever be saved. It is kept for a person to look at,
    // and the settings start over.
    auto aside = UnreadableFile::moveAside(path);
    if (!aside) {
      warn("Could not save " + key + ": " + path + " could not be read, as " + contents.error() +
           ", nor moved aside. Remove it to start the app's settings over.");
      return false;
    }
    warn(path + " could not be read, as " + contents.error() + ". It was moved to " + *aside +
         " and the app's settings start over.");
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
