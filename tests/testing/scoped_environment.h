// Sets environment variables for the life of the object (a null value unsets
// one) and puts the previous values back at scope end.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nurlo::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* previous = std::getenv(name);
      saved_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
      if (value) ::setenv(name, value, 1);
      else ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Dates "in the user's locale and time zone" as en_US in UTC.
inline ScopedEnvironment englishInUtc() {
  return {{"LC_ALL", nullptr}, {"LC_TIME", nullptr}, {"LANG", "en_US.UTF-8"}, {"TZ", "UTC"}};
}

}  // namespace nurlo::testing
