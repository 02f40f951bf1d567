// Points HOME at a fresh temporary folder for the life of the object, so code
// that reads ~/.nurlo in the test process never sees the real home.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace nurlo::testing {

class ScopedHome {
 public:
  ScopedHome() {
    if (const char* previous = std::getenv("HOME")) previous_ = previous;
    ::setenv("HOME", folder_.path().c_str(), 1);
  }
  ~ScopedHome() {
    if (previous_) ::setenv("HOME", previous_->c_str(), 1);
    else ::unsetenv("HOME");
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  const std::string& path() const { return folder_.path(); }
  std::string file(const std::string& relative) const { return folder_.file(relative); }

 private:
  TempDir folder_;
  std::optional<std::string> previous_;
};

}  // namespace nurlo::testing
