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

// Whether a file, as stat reports it without following links, is already
// closed to others. Anything of ours that may need changing is opened and
// looked at again through its descriptor; the walk runs before every worker
// answers its client, so most files cost one stat, not four calls.
bool alreadyPrivate(const struct stat& info) { return S_ISREG(info.st_mode) && (info.st_mode & 077) == 0; }

// Tightens the entry reached through `fd` and, for a folder, what it holds.
// Working through descriptors opened without following links means an entry
// swapped for a link while we walk is skipped, never followed.
void tightenOpened(int fd, int level, uid_t owner) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != owner) return;
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return;
  if (info.st_mode & 077) ::fchmod(fd, info.st_mode & 0700);
  if (!S_ISDIR(info.st_mode)) return;
  if (level >= kDeepestLevel) return;
  DIR* listing = ::fdopendir(::dup(fd));
  if (!listing) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Links, sockets and the like are never touched; the type from the
    // listing saves the stat where the file system gives one.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_REG && entry->d_type != DT_DIR) continue;
    names.push_back(std::move(name));
  }
  ::closedir(listing);
  for (const auto& name : names) {
    struct stat childInfo {};
    if (::fstatat(fd, name.c_str(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (childInfo.st_uid != owner || alreadyPrivate(childInfo)) continue;
    if (!S_ISDIR(childInfo.st_mode) && !S_ISREG(childInfo.st_mode)) continue;
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (child < 0) continue;
    tightenOpened(child, level + 1, owner);
    ::close(child);
  }
}

}  // namespace

void tighten(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  tightenOpened(fd, 0, ::geteuid());
  ::close(fd);
}

}  // namespace nurlo::PrivateTree
