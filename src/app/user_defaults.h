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
  // written or nests too deeply to be read (it is left as it is, and said).

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace nurlo
