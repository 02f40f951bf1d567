#include "session/process_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace nurlo::ProcessIdentity {

namespace {

// The kernel marks an executable replaced or removed since the start (as a
// rebuild does) with this suffix; such a worker is still ours.
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::optional<std::string> readLink(const std::string& path) {
  std::string buffer(4096, '\0');
  ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (got <= 0 || static_cast<size_t>(got) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<size_t>(got));
  return buffer;
}

// A file as the kernel knows it: device and inode.
std::optional<std::pair<dev_t, ino_t>> fileAt(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

std::string withoutDeletedSuffix(std::string path) {
  if (path.ends_with(kDeletedSuffix)) path.resize(path.size() - kDeletedSuffix.size());
  return path;
}

}  // namespace

std::optional<std::string> executablePath(pid_t pid) {
  auto target = readLink("/proc/" + std::to_string(pid) + "/exe");
  if (!target) return std::nullopt;
  return withoutDeletedSuffix(*target);
}

Kind classify(pid_t pid) {
  auto ours = executablePath(::getpid());
  auto theirs = executablePath(pid);
  if (!ours || !theirs) return Kind::unknown;
  if (std::filesystem::path(*ours).filename() != std::filesystem::path(*theirs).filename()) return Kind::other;
  // The links themselves lead to the files as they were opened, also when
  // deleted since; the path names what is there now.
  auto ourFile = fileAt("/proc/self/exe");
  if (!ourFile) return Kind::unknown;
  if (ourFile == fileAt("/proc/" + std::to_string(pid) + "/exe")) return Kind::nurlo;
  if (ourFile == fileAt(*theirs)) return Kind::nurlo;
  return Kind::unknown;
}

}  // namespace nurlo::ProcessIdentity
