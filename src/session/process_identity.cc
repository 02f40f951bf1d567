#include "session/process_identity.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <utility>

#include "support/file_io.h"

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

// The state letter and the start time of /proc/<pid>/stat (fields 3 and
// 22); the second field, the command name in parentheses, may itself hold
// spaces and parentheses.
struct Stat {
  char state = 0;
  uint64_t startTime = 0;
};

std::optional<Stat> readStat(pid_t pid) {
  auto line = FileIO::read("/proc/" + std::to_string(pid) + "/stat");
  if (!line) return std::nullopt;
  const size_t close = line->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*line).substr(close + 1);
  Stat stat;
  for (int field = 3; field <= 22; ++field) {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const std::string_view value = rest.substr(0, rest.find(' '));
    rest.remove_prefix(value.size());
    if (field == 3) stat.state = value.empty() ? 0 : value.front();
    if (field != 22) continue;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), stat.startTime);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  }
  return stat;
}

}  // namespace

std::optional<uint64_t> startTime(pid_t pid) {
  auto stat = readStat(pid);
  if (!stat) return std::nullopt;
  return stat->startTime;
}

bool ended(pid_t pid, std::optional<uint64_t> startedAt) {
  if (pid < 1) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  auto stat = readStat(pid);
  if (!stat) return false;
  // A zombie has ended; only its parent has yet to hear of it.
  if (stat->state == 'Z' || stat->state == 'X') return true;
  return startedAt && *startedAt != stat->startTime;
}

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
