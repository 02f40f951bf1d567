// The application's own preferences ("qorvel.ollamaModel",
// "qorvel.onboardingDone", …): one JSON object in ~/.nurlo/defaults.json,
// private to the user, replaced atomically.
#pragma once

#include <chrono>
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
  // and the settings start over. They wait while another process holds the
  // store's folder locked.

  // The same save, made off the calling thread: it returns at once, as a
  // window must, whoever holds the folder locked (a set-up stopped half way
  // holds it as long as it stays stopped). The setting reaches the file once
  // the lock is free, and until then the store reads it as saved.
  void setBooleanSoon(const std::string& key, bool value);
  // Waits at most `bound` for the settings saved soon to reach their files;
  // one still waiting then is said, one line each, and false answered.
  static bool settle(std::chrono::milliseconds bound);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace nurlo
