#include "runtime/process_identity.h"

#include <unistd.h>

#include <filesystem>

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
  if (*ours == *theirs) return Kind::nurlo;
  if (std::filesystem::path(*ours).filename() == std::filesystem::path(*theirs).filename()) return Kind::nurlo;
  return Kind::other;
}

}  // namespace nurlo::ProcessIdentity
