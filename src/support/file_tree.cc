#include "support/file_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/folder_handle.h"

namespace nurlo::FileTree {

namespace {

int childFolder(int folder, const std::string& name) {
  return ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

int copyBytes(int from, int to) {
  char buffer[1 << 16];
  while (true) {
    ssize_t count = ::read(from, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return 0;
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
  if (::fchmod(fd, source.st_mode & 07777) != 0) return errno;
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(fd, times) != 0) return errno;
  return 0;
}

int copyLink(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
             const struct stat& info) {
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

// Creates the copy's top item, then fills it; `created` tells the caller
// whether there is something to take away after a failure.
int copyItem(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName, bool& created) {
  created = false;
  struct stat info {};
  if (::fstatat(fromFolder, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(info.st_mode)) {
    int error = copyLink(fromFolder, fromName, toFolder, toName, info);
    created = error == 0;
    return error;
  }
  if (S_ISREG(info.st_mode)) {
    Fd source(::openat(fromFolder, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.ok()) return errno;
    Fd target(::openat(toFolder, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.ok()) return errno;
    created = true;
    if (int error = copyBytes(source.get(), target.get())) return error;
    return keepAttributes(target.get(), info);
  }
  if (S_ISDIR(info.st_mode)) {
    Fd source(childFolder(fromFolder, fromName));
    if (!source.ok()) return errno;
    if (::mkdirat(toFolder, toName.c_str(), 0700) != 0) return errno;
    created = true;
    Fd target(childFolder(toFolder, toName));
    if (!target.ok()) return errno;
    auto names = FolderHandle::namesIn(source.get());
    if (!names) return names.error();
    for (const std::string& name : *names) {
      bool inner = false;
      if (int error = copyItem(source.get(), name, target.get(), name, inner)) return error;
    }
    return keepAttributes(target.get(), info);
  }
  // Sockets, pipes and devices have no contents a copy could carry.
  return ENOTSUP;
}

}  // namespace

int renameNoReplace(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
#if defined(__linux__)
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
  if (::fstatat(toFolder, toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromFolder, fromName.c_str(), toFolder, toName.c_str()) == 0 ? 0 : errno;
}

int copy(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
  bool created = false;
  int error = copyItem(fromFolder, fromName, toFolder, toName, created);
  if (error != 0 && created) remove(toFolder, toName);
  return error;
}

int remove(int folder, const std::string& name) {
  if (::unlinkat(folder, name.c_str(), 0) == 0) return 0;
  // Folders answer EISDIR on Linux and EPERM elsewhere.
  if (errno != EISDIR && errno != EPERM) return errno;
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return EPERM;
  {
    Fd inside(childFolder(folder, name));
    if (!inside.ok()) return errno;
    auto names = FolderHandle::namesIn(inside.get());
    if (!names) return names.error();
    for (const std::string& child : *names) {
      if (int error = remove(inside.get(), child)) return error;
    }
  }
  return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int move(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
  int error = renameNoReplace(fromFolder, fromName, toFolder, toName);
  if (error != EXDEV) return error;
  if ((error = copy(fromFolder, fromName, toFolder, toName)) != 0) return error;
  // The copy is complete; if the original cannot be removed the copy stays,
  // so nothing is lost.
  return remove(fromFolder, fromName);
}

}  // namespace nurlo::FileTree
