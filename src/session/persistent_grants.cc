#include "session/persistent_grants.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/file_io.h"
#include "support/json_reader.h"
#include "support/json_text.h"
#include "support/owned_fd.h"
#include "support/user_paths.h"

namespace nurlo {

namespace {

// An exclusive lock on the grants file itself. Writers replace the file by
// renaming a new one over it, so a lock taken on a file that has since been
// replaced guards nothing: after locking, make sure the path still names the
// file we hold, and start over when it does not.
class GrantsFileLock {
 public:
  explicit GrantsFileLock(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) return;
      int locked;
      do locked = ::flock(fd, LOCK_EX);
      while (locked != 0 && errno == EINTR);
      struct stat held {}, named {};
      if (locked == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        fd_.reset(fd);
        return;
      }
      ::close(fd);
      if (locked != 0) return;
    }
  }
  bool held() const { return fd_.ok(); }

 private:
  OwnedFd fd_;  // closing it releases the lock
};

}  // namespace

PersistentGrants& PersistentGrants::shared() {
  static PersistentGrants* grants = new PersistentGrants(defaultPath());
  return *grants;
}

PersistentGrants::PersistentGrants(std::string path) : path_(std::move(path)) {}

std::string PersistentGrants::defaultPath() { return UserPaths::supportDirectory() + "/grants.json"; }

std::set<std::string> PersistentGrants::readFile(const std::string& path) {
  auto contents = FileIO::read(path);
  if (!contents) return {};
  auto decoded = JsonReader::read(*contents).value_or(nlohmann::json::value_t::discarded);
  if (!decoded.is_array()) return {};
  std::set<std::string> tokens;
  for (const auto& entry : decoded) {
    if (!entry.is_string()) return {};
    tokens.insert(entry.get<std::string>());
  }
  return tokens;
}

void PersistentGrants::loadIfNeeded() {
  if (!tokens_) tokens_ = readFile(path_);
}

bool PersistentGrants::contains(const std::string& token) {
  MutexLock guard(lock_);
  loadIfNeeded();
  return tokens_->contains(token);
}

std::vector<std::string> PersistentGrants::tokens() {
  MutexLock guard(lock_);
  loadIfNeeded();
  return {tokens_->begin(), tokens_->end()};
}

void PersistentGrants::add(const std::string& token) {
  std::set<std::string> copy;
  {
    MutexLock guard(lock_);
    loadIfNeeded();
    tokens_->insert(token);
    copy = *tokens_;
  }
  mergeIntoFile(copy);
}

void PersistentGrants::mergeIntoFile(const std::set<std::string>& tokens) const {
  std::filesystem::path target(path_);
  if (target.has_parent_path()) FileIO::ensureDirectory(target.parent_path().string());
  GrantsFileLock lock(path_);
  if (!lock.held()) return;
  std::set<std::string> merged = readFile(path_);
  merged.insert(tokens.begin(), tokens.end());
  // std::set orders bytes as unsigned, which for UTF-8 is code-point order.
  FileIO::writeAtomically(path_, JsonText::compact(nlohmann::json(merged)));
}

}  // namespace nurlo
