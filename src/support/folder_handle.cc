/*
 * Opens folders one path component at a time, each relative to the descriptor of the one before,
 * and lists what an open folder holds. Opening by absolute path runs through one loop, told
 * whether to make missing steps. Failures come back as errno values, saved before a cleanup call
 * can overwrite them.
 */
#include "support/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nurlo {

namespace {

// Steps on the way only need to be searched, not read.
#ifdef O_PATH
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kStepFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
constexpr int kFinalFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// EEXIST from mkdirat means something took the name since the first open; the second open, with
// the same flags, decides whether it is a folder.
int openStep(int folder, const std::string& name, int flags, bool creating, mode_t mode) {
  int fd = ::openat(folder, name.c_str(), flags);
  if (fd >= 0 || !creating || errno != ENOENT) return fd;
  if (::mkdirat(folder, name.c_str(), mode) != 0 && errno != EEXIST) return -1;
  return ::openat(folder, name.c_str(), flags);
}

std::expected<FolderHandle, int> walk(const std::string& absolutePath, bool creating, mode_t mode,
                                      auto&& make) {
  // A NUL byte would end each call's reading of a name early.
  if (!absolutePath.starts_with("/") || absolutePath.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  std::vector<std::string> parts = components(absolutePath);
  // With no parts the root is itself the result, so it must be readable. For "/a/b" the root and
  // "a" get the step flags, "b" the final ones.
  int current = ::open("/", parts.empty() ? kFinalFlags : kStepFlags);
  if (current < 0) return std::unexpected(errno);
  for (size_t index = 0; index < parts.size(); ++index) {
    int flags = index + 1 == parts.size() ? kFinalFlags : kStepFlags;
    int next = openStep(current, parts[index], flags, creating, mode);
    // Read before close, which may change errno; it counts only when the step failed.
    int error = errno;
    ::close(current);
    if (next < 0) return std::unexpected(error);
    current = next;
  }
  return make(current);
}

}  // namespace

std::expected<FolderHandle, int> FolderHandle::open(const std::string& absolutePath) {
  return walk(absolutePath, false, 0, [](int fd) { return FolderHandle(fd); });
}

std::expected<FolderHandle, int> FolderHandle::openCreating(const std::string& absolutePath, mode_t mode) {
  return walk(absolutePath, true, mode, [](int fd) { return FolderHandle(fd); });
}

std::expected<FolderHandle, int> FolderHandle::child(const std::string& name) const {
  int fd = ::openat(fd_.get(), name.c_str(), kFinalFlags);
  if (fd < 0) return std::unexpected(errno);
  return FolderHandle(fd);
}

std::expected<std::vector<std::string>, int> FolderHandle::namesIn(int folderFd) {
  // A fresh open of "." so the listing has its own position and closing the
  // stream leaves the given descriptor open.
  int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  DIR* stream = ::fdopendir(fd);
  // A failed fdopendir leaves the descriptor to this function; after success closedir closes it.
  if (!stream) {
    int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only an errno cleared before each call
  // tells them apart.
  errno = 0;
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int error = errno;
  ::closedir(stream);
  if (error != 0) return std::unexpected(error);
  return names;
}

}  // namespace nurlo
