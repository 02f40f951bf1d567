/*
 * Explains in a sentence why a folder can't take a new file, by examining the path as it stands
 * now. Steps are looked at from the top down with lstat, a link is then resolved with stat, and
 * the first problem ends the search. Write permission is asked only of the folder that would take
 * the new entry: the target, or the last existing one above a missing step.
 */
#include "support/folder_problem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/user_paths.h"

namespace nurlo::FolderProblem {
namespace {

using Kind = Found::Kind;

// A permission problem puts the path last, "you have no permission to write in ~/x"; the others
// put it first, "~/x is a file, not a folder".
Found found(Kind kind, const std::string& path, const std::string& what) {
  const std::string where = shown(path);
  return {kind, where, kind == Kind::noPermission ? what + " " + where : where + " " + what};
}

// What keeps the folder at `path` from taking a new file, when it stands.
std::optional<Found> unwritable(const std::string& path) {
  // Adding an entry needs both write and search permission on the folder.
  if (::access(path.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  if (errno == EACCES || errno == EPERM) return found(Kind::noPermission, path, "you have no permission to write in");
  if (errno == EROFS) return found(Kind::other, path, "is on a disk that can only be read");
  return found(Kind::other, path, std::string("can't be written in: ") + std::strerror(errno));
}

// What stands at `path` in place of a folder; none for a folder, or a link
// to one.
std::optional<Found> notAFolder(const std::string& path, const struct stat& seen) {
  if (S_ISDIR(seen.st_mode)) return std::nullopt;
  if (!S_ISLNK(seen.st_mode)) {
    return found(Kind::notAFolder, path, S_ISREG(seen.st_mode) ? "is a file, not a folder" : "is not a folder");
  }
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) return std::nullopt;
    return found(Kind::notAFolder, path, "is a symbolic link to something that is not a folder");
  }
  if (errno == ELOOP) return found(Kind::notAFolder, path, "is a symbolic link that leads round in a loop");
  if (errno == ENOENT) return found(Kind::notAFolder, path, "is a symbolic link that leads nowhere");
  return found(Kind::notAFolder, path, std::string("is a symbolic link that can't be followed: ") + std::strerror(errno));
}

}  // namespace

// The slash in the prefix keeps a home of "/home/a" from matching "/home/ab"; the home folder
// itself comes back in full.
std::string shown(const std::string& path) {
  const std::string home = UserPaths::home();
  if (home != "/" && path.starts_with(home + "/")) return "~" + path.substr(home.size());
  return path;
}

// `from` must have no trailing slash, or the prefix test fails and only `folder` itself is judged.
// From "/h" to "/h/a/b" the steps are "/h/a", then "/h/a/b".
std::optional<Found> along(const std::string& from, const std::string& folder) {
  if (!folder.starts_with(from + "/")) return unwritable(folder);
  std::string parent = from;
  size_t at = from.size();
  while (at < folder.size()) {
    const size_t next = folder.find('/', at + 1);
    const std::string step = folder.substr(0, next);
    struct stat seen {};
    if (::lstat(step.c_str(), &seen) != 0) {
      // Missing: made when the file is written, if its parent takes it.
      return errno == ENOENT ? unwritable(parent)
                             : found(Kind::other, step, std::string("can't be looked at: ") + std::strerror(errno));
    }
    if (auto problem = notAFolder(step, seen)) return problem;
    // Stays one step behind, so a missing step is judged by the folder that would hold it.
    parent = step;
    at = next == std::string::npos ? folder.size() : next;
  }
  return unwritable(folder);
}

Found ofWrite(const std::string& from, const std::string& folder, int error) {
  if (auto problem = along(from, folder)) return *std::move(problem);
  const std::string where = shown(folder);
  return {Kind::other, where, "a file could not be written in " + where + ": " + std::strerror(error)};
}

}  // namespace nurlo::FolderProblem
