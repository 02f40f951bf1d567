#include "security/path_canonicalization.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#endif

#include <climits>
#include <cstdlib>
#include <memory>

#include "support/text_folding.h"
#include "support/user_paths.h"

namespace nurlo::PathCanonicalization {

std::vector<std::string> defaultProtectedPaths() {
  static const char* const underHome[] = {
      ".nurlo", ".ssh", ".gnupg", ".aws", ".config/gh", ".netrc", ".npmrc", "Library/LaunchAgents",
      ".zshrc", ".zshenv", ".zprofile", ".bash_profile", ".bashrc", ".profile", ".config/fish",
      ".git-credentials", ".kube", ".docker/config.json", ".config/gcloud", "Library/Keychains",
      "Library/Cookies", "Library/Application Support/AddressBook",
      "Library/Application Support/CallHistoryDB", "Library/Messages", "Library/Mail",
      "Library/Application Support/com.apple.TCC",
  };
  static const char* const system[] = {
      "/etc", "/private/etc", "/System", "/usr/bin", "/usr/sbin", "/bin", "/sbin",
      "/var/root", "/private/var/db", "/Library/Keychains",
  };
  std::string home = UserPaths::home();
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  std::vector<std::string> paths;
  for (const char* relative : underHome) paths.push_back(home + "/" + relative);
  for (const char* absolute : system) paths.emplace_back(absolute);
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

std::string realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string joined(const std::string& folder, const std::string& rest) {
  if (rest.empty()) return folder;
  return folder == "/" ? "/" + rest : folder + "/" + rest;
}

}  // namespace

std::string resolvingExistingPart(const std::string& absolutePath) {
  std::string existing = absolutePath;
  std::string rest;
  while (true) {
    if (std::string resolved = realPath(existing); !resolved.empty()) return joined(resolved, rest);
    size_t slash = existing.rfind('/');
    if (slash == std::string::npos || existing == "/") return absolutePath;
    std::string last = existing.substr(slash + 1);
    rest = rest.empty() ? last : last + "/" + rest;
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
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

std::string canonicalPath(const std::string& text) { return resolvingExistingPart(absoluteStandardized(text)); }

std::string canonicalItemPath(const std::string& text) {
  std::string path = absoluteStandardized(text);
  if (path == "/") return path;
  size_t slash = path.rfind('/');
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  return joined(resolvingExistingPart(folder), path.substr(slash + 1));
}

namespace {

bool equalText(const std::string& a, const std::string& b, bool ignoringCase) {
  if (!ignoringCase) return a == b;
  return TextFolding::equalsIgnoringCase(a, b);
}

}  // namespace

bool isWithin(const std::string& path, const std::string& root, bool ignoringCase) {
  if (equalText(path, root, ignoringCase)) return true;
  std::string prefix = root.ends_with("/") ? root : root + "/";
  if (!ignoringCase) return path.starts_with(prefix);
  // Case folding can change lengths, so compare whole leading components.
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (equalText(path.substr(0, slash + 1), prefix, true)) return true;
  }
  return false;
}

bool isOnCaseInsensitiveVolume(const std::string& path) {
  std::string probe = path;
  struct stat info {};
  while (::stat(probe.c_str(), &info) != 0) {
    size_t slash = probe.rfind('/');
    if (slash == std::string::npos || probe == "/") return false;
    probe = slash == 0 ? "/" : probe.substr(0, slash);
  }
#ifdef _PC_CASE_SENSITIVE
  return ::pathconf(probe.c_str(), _PC_CASE_SENSITIVE) == 0;
#elif defined(__linux__)
  // Linux folds case per folder (ext4 and f2fs "casefold"), so ask the folder.
  if (!S_ISDIR(info.st_mode)) {
    size_t slash = probe.rfind('/');
    probe = slash == 0 ? "/" : probe.substr(0, slash);
  }
  int fd = ::open(probe.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool folded = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  ::close(fd);
  return folded;
#else
  return false;
#endif
}

}  // namespace nurlo::PathCanonicalization
