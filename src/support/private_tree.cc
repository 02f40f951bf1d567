#include "support/private_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace nurlo::PrivateTree {
namespace {

// Deep enough for any layout nurlo makes; a deeper tree is someone else's.
constexpr int kDeepestLevel = 16;

// Tightens the entry reached through `fd` and, for a folder, what it holds.
// Working through descriptors opened without following links means an entry
// swapped for a link while we walk is skipped, never followed.
void tightenOpened(int fd, int level) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) return;
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return;
  if (info.st_mode & 077) ::fchmod(fd, info.st_mode & 0700);
  if (!S_ISDIR(info.st_mode)) return;
  if (level >= kDeepestLevel) return;
  DIR* listing = ::fdopendir(::dup(fd));
  if (!listing) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(listing);
  for (const auto& name : names) {
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (child < 0) continue;
    tightenOpened(child, level + 1);
    ::close(child);
  }
}

}  // namespace

void tighten(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  tightenOpened(fd, 0);
  ::close(fd);
}

}  // namespace nurlo::PrivateTree
