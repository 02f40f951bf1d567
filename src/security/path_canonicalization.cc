#include "security/path_canonicalization.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#endif

#include <climits>
#include <optional>
#include <string_view>

#include "security/protected_path_table.h"
#include "support/owned_fd.h"
#include "support/text_folding.h"
#include "support/user_paths.h"

namespace nurlo::PathCanonicalization {

std::vector<std::string> defaultProtectedPaths() {
  std::string home = UserPaths::home();
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  std::vector<std::string> paths;
  for (const ProtectedPathTable::Entry& entry : ProtectedPathTable::entries()) {
    paths.push_back(entry.path.starts_with('/') ? std::string(entry.path) : home + "/" + std::string(entry.path));
  }
  return paths;
}

std::string standardized(const std::string& absolutePath) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= absolutePath.size()) {
    size_t end = absolutePath.find('/', start);
    if (end == std::string::npos) end = absolutePath.size();
    std::string part = absolutePath.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string result;
  for (const auto& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

namespace {

std::string joined(const std::string& folder, const std::string& rest) {
  if (rest.empty()) return folder;
  return folder == "/" ? "/" + rest : folder + "/" + rest;
}

// Symbolic links followed in one resolution before it gives up, as the
// system's own lookups do.
constexpr int kMostLinks = 40;

#ifdef O_PATH
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kStepFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// The components of a path, last first, so the next one is taken from the
// back and a link's target can be put in front of what is left.
void pushReversed(std::string_view path, std::vector<std::string>& pending) {
  size_t end = path.size();
  while (end > 0) {
    size_t slash = path.rfind('/', end - 1);
    size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > start) pending.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
}

std::string textOf(const std::vector<std::string>& parts) {
  size_t length = 0;
  for (const auto& part : parts) length += part.size() + 1;
  std::string text;
  text.reserve(length);
  for (const auto& part : parts) {
    text += '/';
    text += part;
  }
  return text.empty() ? "/" : text;
}

// Reopens the folder the resolved components name, after a ".." in a link's
// target took one away.
int reopen(const std::vector<std::string>& parts) {
  int fd = ::open("/", kStepFlags);
  for (const auto& part : parts) {
    if (fd < 0) return -1;
    int next = ::openat(fd, part.c_str(), kStepFlags);
    ::close(fd);
    fd = next;
  }
  return fd;
}

std::string readLink(int folder, const std::string& name, size_t size) {
  std::string target(size + 1, '\0');
  while (true) {
    ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

// One step per component from "/", each looked up in the folder held open
// before it: no whole-path call, so no length limit, and the work grows with
// the path's length alone. A link counts only when all it leads to exists, as
// with the system's own resolution of the leading part: a link that leads
// nowhere stays in the path as itself.
std::string resolvingExistingPart(const std::string& absolutePath) {
  if (!absolutePath.starts_with("/")) return absolutePath;
  OwnedFd folder(::open("/", kStepFlags));
  if (!folder.ok()) return absolutePath;
  std::vector<std::string> pending;
  pushReversed(absolutePath, pending);
  std::vector<std::string> parts;
  bool existing = true;
  int links = 0;
  // While a link of the path itself is being followed: where it stood, so a
  // target that does not resolve leaves the link in place.
  struct Expansion {
    std::vector<std::string> parts;
    std::string link;
    size_t pendingLeft;
  };
  std::optional<Expansion> expanding;
  const auto stopHere = [&](std::string part) {
    if (expanding) {
      parts = std::move(expanding->parts);
      part = std::move(expanding->link);
      pending.resize(expanding->pendingLeft);
      expanding.reset();
    }
    existing = false;
    parts.push_back(std::move(part));
  };
  while (!pending.empty()) {
    if (expanding && pending.size() == expanding->pendingLeft) expanding.reset();
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // Only a link's target brings one here: the path itself is standardized.
      if (!parts.empty()) parts.pop_back();
      if (existing) {
        folder.reset(reopen(parts));
        existing = folder.ok();
      }
      continue;
    }
    // A name no lookup could see whole stops the resolving.
    struct stat info {};
    if (!existing || part.find('\0') != std::string::npos ||
        ::fstatat(folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      stopHere(std::move(part));
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      std::string target = links < kMostLinks ? readLink(folder.get(), part, static_cast<size_t>(info.st_size)) : "";
      if (target.empty()) {
        stopHere(std::move(part));
        continue;
      }
      ++links;
      if (!expanding) expanding = Expansion{parts, part, pending.size()};
      if (target.starts_with("/")) {
        parts.clear();
        folder.reset(::open("/", kStepFlags));
        existing = folder.ok();
      }
      pushReversed(target, pending);
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      folder.reset(::openat(folder.get(), part.c_str(), kStepFlags));
      existing = folder.ok();
    } else {
      // A file: nothing lies below it.
      existing = false;
    }
    parts.push_back(std::move(part));
  }
  return textOf(parts);
}

namespace {

std::string absoluteStandardized(const std::string& text) {
  std::string path = UserPaths::expandTilde(text);
  if (!path.starts_with("/")) {
    char buffer[PATH_MAX];
    std::string cwd = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
    path = joined(cwd, path);
  }
  return standardized(path);
}

}  // namespace

std::string absoluteForm(const std::string& text) { return absoluteStandardized(text); }

std::string canonicalPath(const std::string& text) { return resolvingExistingPart(absoluteStandardized(text)); }

std::string canonicalItemPath(const std::string& text) {
  std::string path = absoluteStandardized(text);
  if (path == "/") return path;
  size_t slash = path.rfind('/');
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  return joined(resolvingExistingPart(folder), path.substr(slash + 1));
}

bool isWithin(const std::string& path, const std::string& root, bool ignoringCase) {
  if (!ignoringCase) return path == root || path.starts_with(root.ends_with("/") ? root : root + "/");
  // Folding works letter by letter and "/" folds to itself, so the folded
  // path starts with the folded root exactly when the path does, up to case.
  std::string foldedRoot = TextFolding::foldedCase(root);
  std::string foldedPath = TextFolding::foldedCase(path);
  if (foldedPath == foldedRoot) return true;
  if (!foldedRoot.ends_with("/")) foldedRoot += '/';
  return foldedPath.starts_with(foldedRoot);
}

bool isOnCaseInsensitiveVolume(const std::string& path) {
  // The nearest existing folder, reached one component at a time.
  int folder = ::open("/", kStepFlags);
  if (folder < 0) return false;
  std::vector<std::string> pending;
  pushReversed(path, pending);
  while (!pending.empty()) {
    const std::string& part = pending.back();
    if (part.find('\0') != std::string::npos) break;
    int next = ::openat(folder, part.c_str(), kStepFlags);
    if (next < 0) break;
    ::close(folder);
    folder = next;
    pending.pop_back();
  }
#if defined(__APPLE__) && defined(_PC_CASE_SENSITIVE)
  int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::close(folder);
  if (readable < 0) return false;
  bool folded = ::fpathconf(readable, _PC_CASE_SENSITIVE) == 0;
  ::close(readable);
  return folded;
#elif defined(__linux__)
  // Linux folds case per folder (ext4 and f2fs "casefold"), so ask the folder.
  int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::close(folder);
  if (readable < 0) return false;
  int flags = 0;
  bool folded = ::ioctl(readable, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  ::close(readable);
  return folded;
#else
  ::close(folder);
  return false;
#endif
}

}  // namespace nurlo::PathCanonicalization
