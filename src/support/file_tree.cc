/*
 * Copies, removes, moves and walks folder trees relative to open folder descriptors, answering 0,
 * an errno value or one of its own codes. Each walk keeps a stack of levels instead of recursing,
 * and holds the current folder open rather than the whole chain above it. Going down and coming
 * back up both compare device and inode with what was seen before, so a folder swapped or moved
 * meanwhile ends that step with kMoved. Moving tries a rename first and falls back to copying and
 * then removing.
 */
#include "support/file_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "support/folder_handle.h"
#include "support/owned_fd.h"

namespace nurlo::FileTree {

namespace {

// O_NOFOLLOW makes the open fail on a symlink, so a child folder replaced by a link is not
// entered.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int childFolder(int folder, const std::string& name) { return ::openat(folder, name.c_str(), kFolderFlags); }

// Inode numbers are unique only within one file system, so the device is compared as well.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// One folder on the way down: the names it held when it was entered, the
// next one to take, and who it is, to check the way back up.
struct Level {
  std::vector<std::string> names;
  // Already advanced while a child is being walked, so that child is names[next - 1].
  size_t next = 0;
  Identity identity;
};

// Leaves the folder held for its parent, which must be the one the walk came
// down from: a folder moved away meanwhile would lead somewhere else.
int climb(OwnedFd& current, const Identity& parent) {
  // The parent is reached through ".." since its descriptor was given up on the way down; this
  // keeps the number of open descriptors independent of depth.
  int fd = ::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || identityOf(info) != parent) {
    ::close(fd);
    return kMoved;
  }
  current.reset(fd);
  return 0;
}

// Enters the folder's child, which must still be the item that was looked at.
int descend(OwnedFd& current, const std::string& name, const struct stat& seen, Level& level) {
  int fd = childFolder(current.get(), name);
  if (fd < 0) return errno;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || identityOf(info) != identityOf(seen)) {
    ::close(fd);
    return kMoved;
  }
  // The listing is read before anything is handed over: on failure `current` and `level` are
  // unchanged, and the caller can go on in the same folder.
  auto names = FolderHandle::namesIn(fd);
  if (!names) {
    ::close(fd);
    return names.error();
  }
  level = Level{std::move(*names), 0, identityOf(info)};
  current.reset(fd);
  return 0;
}

int copyBytes(int from, int to) {
  char buffer[1 << 16];
  while (true) {
    ssize_t count = ::read(from, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return 0;
    // A write may take only part of the buffer, so it goes on from where the last one stopped: of
    // 65536 bytes with 4096 taken, the next write offers 61440.
    for (ssize_t written = 0; written < count;) {
      ssize_t step = ::write(to, buffer + written, static_cast<size_t>(count - written));
      if (step < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += step;
    }
  }
}

int keepAttributes(int fd, const struct stat& source) {
  // To be called once the contents are complete, because later writes would change the
  // modification time set here.
  if (::fchmod(fd, source.st_mode & 07777) != 0) return errno;
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(fd, times) != 0) return errno;
  return 0;
}

int copyLink(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
             const struct stat& info) {
  // The extra byte shows whether the whole target came back: 5 bytes in a buffer of 6 are
  // complete, while 6 of 6 may be cut short, so the buffer doubles to 12 and the link is read
  // again.
  std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
  while (true) {
    ssize_t length = ::readlinkat(fromFolder, fromName.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      break;
    }
    target.resize(target.size() * 2);
  }
  return ::symlinkat(target.c_str(), toFolder, toName.c_str()) == 0 ? 0 : errno;
}

int copyFile(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
             const CopyCheck& check, const std::string& relative, bool& created) {
  // O_NONBLOCK keeps the open from waiting should the name be a pipe by now; the type test below
  // then turns it away.
  OwnedFd source(::openat(fromFolder, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!source.ok()) return errno;
  // Judged on the file opened, not on a name that may have changed since.
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return ENOTSUP;
  if (check && !check(source.get(), relative, info)) return kRefused;
  // The copy is private while it fills and gets the source's mode at the end. O_EXCL means an
  // existing file is not overwritten, and `created` is set only past this point, so the caller
  // removes nothing that was there before.
  OwnedFd target(::openat(toFolder, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target.ok()) return errno;
  created = true;
  if (int error = copyBytes(source.get(), target.get())) return error;
  return keepAttributes(target.get(), info);
}

// A copy's level: the source folder's, with what the copy of it gets at the
// end and its place below the item.
struct CopyLevel {
  Level source;
  Identity target;
  struct stat attributes {};
  std::string relative;
};

std::string below(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

int copyFolder(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
               const struct stat& seen, const CopyCheck& check, bool& created) {
  // Opening "." gives the walk a descriptor of its own to replace and close, leaving the caller's
  // alone.
  OwnedFd source(::openat(fromFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!source.ok()) return errno;
  std::vector<CopyLevel> levels(1);
  // The source is listed before the target is made, so a copy placed directly inside its own
  // source is not among the names to copy.
  if (int error = descend(source, fromName, seen, levels[0].source)) return error;
  levels[0].attributes = seen;
  OwnedFd target;
  // The folder needs write and search permission while it is filled, whatever the source's mode;
  // that mode comes when its level ends.
  if (::mkdirat(toFolder, toName.c_str(), 0700) != 0) return errno;
  created = true;
  target.reset(childFolder(toFolder, toName));
  struct stat made {};
  if (!target.ok() || ::fstat(target.get(), &made) != 0) return errno;
  levels[0].target = identityOf(made);

  while (!levels.empty()) {
    // Taken anew each round, since pushing or popping a level below can leave the reference
    // dangling.
    CopyLevel& level = levels.back();
    if (level.source.next == level.source.names.size()) {
      // Attributes wait until the folder is full: creating entries changes its modification time,
      // and a read-only mode set earlier could refuse them.
      if (int error = keepAttributes(target.get(), level.attributes)) return error;
      levels.pop_back();
      if (levels.empty()) break;
      // Source and target climb together, each checked against its own identity, so that entries
      // go on landing in the folder that matches their source.
      if (int error = climb(source, levels.back().source.identity)) return error;
      if (int error = climb(target, levels.back().target)) return error;
      continue;
    }
    const std::string name = level.source.names[level.source.next++];
    struct stat info {};
    if (::fstatat(source.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    std::string relative = below(level.relative, name);
    int error = 0;
    if (S_ISLNK(info.st_mode)) {
      // The check gets -1 where no file has been opened for it, as with links and folders. Regular
      // files are checked inside copyFile, on the open descriptor. An empty check lets every entry
      // through.
      if (check && !check(-1, relative, info)) return kRefused;
      error = copyLink(source.get(), name, target.get(), name, info);
    } else if (S_ISREG(info.st_mode)) {
      // Not read afterwards: when an entry fails, the caller removes the whole unfinished tree,
      // this file included.
      bool filled = false;
      error = copyFile(source.get(), name, target.get(), name, check, relative, filled);
    } else if (S_ISDIR(info.st_mode)) {
      // The stack includes the top folder, so were kDeepestTree 3, three folders could nest below
      // it and a fourth would be refused.
      if (levels.size() > static_cast<size_t>(kDeepestTree)) return kTooDeep;
      if (check && !check(-1, relative, info)) return kRefused;
      CopyLevel inner;
      inner.attributes = info;
      inner.relative = std::move(relative);
      // Source and target must go down in the same round. The source descriptor now stands in the
      // child, so nothing below may look up `name` through it.
      if ((error = descend(source, name, info, inner.source))) return error;
      if (::mkdirat(target.get(), name.c_str(), 0700) != 0) return errno;
      target.reset(childFolder(target.get(), name));
      if (!target.ok() || ::fstat(target.get(), &made) != 0) return errno;
      inner.target = identityOf(made);
      levels.push_back(std::move(inner));
    } else {
      // Sockets, pipes and devices have no contents a copy could carry.
      error = ENOTSUP;
    }
    if (error) return error;
  }
  return 0;
}

}  // namespace

// The codes of this namespace share one int with errno values, so they are picked out first and
// the rest goes to the system's own texts.
std::string errorText(int error) {
  switch (error) {
    case kTooDeep:
      return "the folder tree is more than " + std::to_string(kDeepestTree) + " levels deep";
    case kRefused:
      return "an entry in it may not be copied";
    case kMoved:
      return "a folder in it was moved while it was being walked";
    default:
      return std::system_category().message(error);
  }
}

int renameNoReplace(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
#if defined(__linux__)
  // The kernel checks for the target and renames in one step, so EEXIST here is final and only an
  // unsupported flag leads on to the fallback.
  if (::renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system without the flag: look first. Moving a folder into itself
  // gives EINVAL as well, and the plain rename below refuses it again.
#elif defined(__APPLE__)
  if (::renameatx_np(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_EXCL) == 0) return 0;
  int error = errno;
  if (error != ENOTSUP) return error;
#endif
  struct stat info {};
  // The link itself is looked at, so a dangling symlink also counts as a name taken.
  if (::fstatat(toFolder, toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromFolder, fromName.c_str(), toFolder, toName.c_str()) == 0 ? 0 : errno;
}

int copy(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
         const CopyCheck& check) {
  struct stat info {};
  if (::fstatat(fromFolder, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(info.st_mode)) {
    if (check && !check(-1, "", info)) return kRefused;
    return copyLink(fromFolder, fromName, toFolder, toName, info);
  }
  if (S_ISREG(info.st_mode)) {
    bool created = false;
    // The check is left to copyFile, which runs it on the opened file.
    int error = copyFile(fromFolder, fromName, toFolder, toName, check, "", created);
    // A file the copy created and could not fill is taken away again.
    if (error != 0 && created) ::unlinkat(toFolder, toName.c_str(), 0);
    return error;
  }
  if (!S_ISDIR(info.st_mode)) return ENOTSUP;
  if (check && !check(-1, "", info)) return kRefused;
  bool created = false;
  int error = copyFolder(fromFolder, fromName, toFolder, toName, info, check, created);
  // The unfinished copy is cleared away, while the error returned stays that of the copy, not of
  // the clean-up.
  if (error != 0 && created) remove(toFolder, toName);
  return error;
}

int remove(int folder, const std::string& name) {
  // Unlinking comes first because it settles files and links in one call and does not follow a
  // link; only a refusal that may mean a folder leads on.
  if (::unlinkat(folder, name.c_str(), 0) == 0) return 0;
  // Folders answer EISDIR on Linux and EPERM elsewhere.
  if (errno != EISDIR && errno != EPERM) return errno;
  struct stat info {};
  // EPERM can also mean a file that may not be removed, so the type decides whether to go in.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return EPERM;
  {
    OwnedFd current(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.ok()) return errno;
    std::vector<Level> levels(1);
    if (int error = descend(current, name, info, levels[0])) return error;
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.next == level.names.size()) {
        levels.pop_back();
        if (levels.empty()) break;
        if (int error = climb(current, levels.back().identity)) return error;
        // The folder just emptied and left: with next at 3 it is names[2]. It is read from the new
        // top of the stack, as the level popped above is gone, and it can be removed only from its
        // parent.
        const std::string& emptied = levels.back().names[levels.back().next - 1];
        if (::unlinkat(current.get(), emptied.c_str(), AT_REMOVEDIR) != 0) return errno;
        continue;
      }
      const std::string& child = level.names[level.next++];
      // An entry that vanished since the listing counts as removed.
      if (::unlinkat(current.get(), child.c_str(), 0) == 0 || errno == ENOENT) continue;
      if (errno != EISDIR && errno != EPERM) return errno;
      struct stat inner {};
      if (::fstatat(current.get(), child.c_str(), &inner, AT_SYMLINK_NOFOLLOW) != 0) return errno;
      if (!S_ISDIR(inner.st_mode)) return EPERM;
      if (levels.size() > static_cast<size_t>(kDeepestTree)) return kTooDeep;
      Level next;
      if (int error = descend(current, child, inner, next)) return error;
      levels.push_back(std::move(next));
    }
  }
  // The top folder goes last, through the caller's descriptor, once the walk has emptied it.
  return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int move(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
         const CopyCheck& check) {
  int error = renameNoReplace(fromFolder, fromName, toFolder, toName);
  // EXDEV means two different file systems, where no rename is possible. Any other error, EEXIST
  // included, is final, so an existing target is not replaced.
  if (error != EXDEV) return error;
  if ((error = copy(fromFolder, fromName, toFolder, toName, check)) != 0) return error;
  // The copy is complete; if the original cannot be removed the copy stays,
  // so nothing is lost.
  return remove(fromFolder, fromName);
}

int walk(int folder, const std::string& path,
         const std::function<Visit(int folder, const std::string& name, const std::string& path,
                                   const struct stat& info)>& visit,
         Unseen unseen) {
  OwnedFd current(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat start {};
  if (!current.ok() || ::fstat(current.get(), &start) != 0) return errno;
  auto names = FolderHandle::namesIn(current.get());
  if (!names) return names.error();
  std::vector<Level> levels{Level{std::move(*names), 0, identityOf(start)}};
  // Grows and shrinks with `levels`, so the last path is that of the folder currently open.
  std::vector<std::string> paths{path};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.names.size()) {
      levels.pop_back();
      paths.pop_back();
      if (levels.empty()) break;
      if (int error = climb(current, levels.back().identity)) return error;
      continue;
    }
    const std::string name = level.names[level.next++];
    struct stat info {};
    if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since the folder was listed: nothing to visit.
      if (errno == ENOENT || unseen == Unseen::passBy) continue;
      return errno;
    }
    const std::string& folderPath = paths.back();
    // Under the root the slash is already there: "/" and "etc" give "/etc", not "//etc".
    std::string entryPath = folderPath == "/" ? "/" + name : folderPath + "/" + name;
    Visit answer = visit(current.get(), name, entryPath, info);
    // Stopping is the visitor's own choice and so returns 0, just like a finished walk; a caller
    // that must tell them apart has to note it in its visitor.
    if (answer == Visit::stop) return 0;
    // Asking to descend into something that is no folder is simply passed over.
    if (answer != Visit::descend || !S_ISDIR(info.st_mode)) continue;
    if (levels.size() > static_cast<size_t>(kDeepestTree)) return kTooDeep;
    Level inner;
    if (int error = descend(current, name, info, inner)) {
      // Passing by works because a failed descend leaves `current` in this folder. A failed climb
      // or a tree too deep still ends the walk, whatever `unseen` says.
      if (unseen == Unseen::passBy) continue;
      return error;
    }
    levels.push_back(std::move(inner));
    paths.push_back(std::move(entryPath));
  }
  return 0;
}

}  // namespace nurlo::FileTree
