// The application's own preferences ("qorvel.ollamaModel",
// "qorvel.onboardingDone", …): one JSON object in ~/.nurlo/defaults.json,
// private to the user, replaced atomically.
#pragma once

#include <optional>
#include <string>

namespace nurlo {

class UserDefaults {
 public:
  // The store in `home`'s .nurlo folder.
  explicit UserDefaults(std::string home);

  // None when unset, not a text, or the store cannot be read.
  std::optional<std::string> string(const std::string& key) const;
  bool setString(const std::string& key, const std::string& value);
  // False when unset, not a Boolean, or the store cannot be read.
  bool boolean(const std::string& key) const;
  bool setBoolean(const std::string& key, bool value);
  // The setters keep every other key, and fail when the file cannot be
  // written. A file that can't be read (nested too deeply, or no JSON
  // object) is moved aside as "defaults.json.corrupt-<UTC time>", said once,
  // and the settings start over.

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace nurlo
