/*
 * Builds the user's folders as strings under the home folder, which is worked out again at each
 * call, so a changed HOME takes effect at once. Only the start check and the migration look at
 * what is on disk.
 */
#include "support/user_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace nurlo::UserPaths {

std::string home() {
  if (const char* value = std::getenv("HOME"); value && *value) return value;
  // The entry lives in storage that a later lookup may overwrite, so the return copies its text at
  // once.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

bool isHome(std::string_view text) {
  if (const char* value = std::getenv("HOME"); value && *value) return text == value;
  return text == home();
}

std::string supportDirectory() { return home() + "/.nurlo"; }

std::optional<std::string> problemAtStart() {
  if (const char* value = std::getenv("HOME"); value && *value && value[0] != '/') {
    return std::string("HOME is \"") + value +
           "\", which is not an absolute path. Set HOME to the full path of your home folder and start nurlo again.";
  }
  std::string support = supportDirectory();
  struct stat info {};
  // stat would follow the link and report its target, so S_ISLNK could never hold.
  if (::lstat(support.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return support + " is a symbolic link; nurlo keeps its state only in a real folder there. Remove the link (or "
                     "replace it with a folder) and start nurlo again.";
  }
  return std::nullopt;
}

void migrateLegacySupportDirectory() {
  const std::string current = home() + "/.nurlo";
  const std::string legacy = home() + "/.qorvel";
  struct stat info {};
  // Anything at the new path, even a dangling link, stops the move.
  if (::lstat(current.c_str(), &info) == 0) return;
  if (::stat(legacy.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  ::rename(legacy.c_str(), current.c_str());  // a failure leaves the old folder; nothing to report
}

std::string runtimeDirectory() { return supportDirectory() + "/runtime"; }

std::string trashDirectory() { return home() + "/.Trash"; }

std::string expandTilde(const std::string& path) {
  if (path == "~") return home();
  // Dropping only the "~" keeps the slash, so "~/a" becomes the home folder and "/a"; "~bob/a"
  // comes back unchanged.
  if (path.starts_with("~/")) return home() + path.substr(1);
  return path;
}

}  // namespace nurlo::UserPaths
