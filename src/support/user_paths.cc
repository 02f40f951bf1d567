#include "support/user_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace nurlo::UserPaths {

std::string home() {
  if (const char* value = std::getenv("HOME"); value && *value) return value;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

bool isHome(std::string_view text) {
  if (const char* value = std::getenv("HOME"); value && *value) return text == value;
  return text == home();
}

std::string supportDirectory() { return home() + "/.nurlo"; }

std::string runtimeDirectory() { return supportDirectory() + "/runtime"; }

std::string trashDirectory() { return home() + "/.Trash"; }

std::string expandTilde(const std::string& path) {
  if (path == "~") return home();
  if (path.starts_with("~/")) return home() + path.substr(1);
  return path;
}

}  // namespace nurlo::UserPaths
