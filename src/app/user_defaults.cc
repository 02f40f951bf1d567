#include "app/user_defaults.h"

#include <nlohmann/json.hpp>

#include "support/file_io.h"
#include "support/json_text.h"
#include "support/thread_annotations.h"

namespace nurlo {
namespace {

// Writers in this process take turns, so two keys set at once both survive.
// It guards the file, which no variable stands for: nothing is GUARDED_BY it.
Mutex& storeMutex() {
  static Mutex mutex;
  return mutex;
}

nlohmann::json load(const std::string& path) {
  auto bytes = FileIO::read(path);
  if (!bytes) return nlohmann::json::object();
  auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

}  // namespace

UserDefaults::UserDefaults(std::string home) : path_(std::move(home) + "/.nurlo/defaults.json") {}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  MutexLock lock(storeMutex());
  nlohmann::json store = load(path_);
  auto value = store.find(key);
  if (value == store.end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool UserDefaults::setString(const std::string& key, const std::string& value) {
  MutexLock lock(storeMutex());
  nlohmann::json store = load(path_);
  store[key] = value;
  return FileIO::writeAtomically(path_, JsonText::prettyPlainSlashes(store), 0600);
}

bool UserDefaults::boolean(const std::string& key) const {
  MutexLock lock(storeMutex());
  nlohmann::json store = load(path_);
  auto value = store.find(key);
  return value != store.end() && value->is_boolean() && value->get<bool>();
}

bool UserDefaults::setBoolean(const std::string& key, bool value) {
  MutexLock lock(storeMutex());
  nlohmann::json store = load(path_);
  store[key] = value;
  return FileIO::writeAtomically(path_, JsonText::prettyPlainSlashes(store), 0600);
}

}  // namespace nurlo
