/*
 * Reads a client's file whole together with its mode, parses it as JSON of limited depth, writes
 * numbered backups and swaps in new bytes by rename. What `read` returns is what `backUp` copies,
 * and its mode can be handed on to `replace`. Failures come back as values: full sentences from
 * most functions, the bare system reason from `replace`.
 */
#include "app/client_configurator/client_config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/file_io.h"
#include "support/json_reader.h"

namespace nurlo::ClientConfigFile {
namespace {

// write may take fewer bytes than asked, so each round resumes at `done`: when 4 of 10 bytes went
// out, the next call offers 6 from offset 4. An interrupted call is repeated, and empty input
// succeeds without a write.
bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

std::unexpected<std::string> failure(int error) { return std::unexpected(std::string(std::strerror(error))); }

}  // namespace

ConfigError unreadable(const std::string& path) {
  return {path + " could not be read, so it was left unchanged."};
}

ConfigError notJSON(const std::string& path) {
  return {path + " is not valid JSON, so it was left unchanged."};
}

ConfigError tooDeep(const std::string& path) {
  return {fmt::format("{} nests more than {} levels deep, so it was left unchanged.", path, kDeepestNesting)};
}

std::expected<nlohmann::json, ConfigError> parseJSON(const std::string& path, std::string_view bytes) {
  auto value = JsonReader::read(bytes, kDeepestNesting);
  if (!value && value.error() == JsonReader::Refusal::tooDeep) {
    return std::unexpected(tooDeep(path));
  }
  if (!value) return std::unexpected(notJSON(path));
  return std::move(*value);
}

std::expected<std::optional<Contents>, ConfigError> read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      // A dangling symlink exists as far as the user is concerned.
      struct stat link{};
      // open follows the link and gives ENOENT when its target is missing; lstat looks at the name
      // itself, so only a name with nothing there counts as absent.
      if (::lstat(path.c_str(), &link) != 0) return std::optional<Contents>();
    }
    return std::unexpected(unreadable(path));
  }
  Contents contents;
  struct stat info{};
  // A folder can be opened for reading too, so anything but a regular file is turned into the
  // unreadable error.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) contents.mode = info.st_mode & 07777;
  char chunk[65536];
  while (ok) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    // Zero is the end of the file and leaves `ok` true; a negative count has just cleared it.
    if (got <= 0) break;
    contents.bytes.append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  if (!ok) return std::unexpected(unreadable(path));
  return std::optional<Contents>(std::move(contents));
}

std::expected<std::string, ConfigError> backUp(const std::string& path, const Contents& contents,
                                               long long unixSeconds) {
  const std::string base = path + ".backup-" + std::to_string(unixSeconds);
  for (int attempt = 1;; ++attempt) {
    std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    // O_EXCL fails when the name exists, which keeps earlier backups whole and moves the loop on:
    // with 1700 seconds the names tried are .backup-1700, .backup-1700-2, .backup-1700-3.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, contents.mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(ConfigError{"Could not back up " + path + ": " + std::strerror(errno) + "."});
    }
    // The umask may have taken bits from the mode given to open, so it is set again on the
    // descriptor.
    bool ok = ::fchmod(fd, contents.mode) == 0 && writeAll(fd, contents.bytes) && ::fsync(fd) == 0;
    // Kept now because close and unlink may overwrite errno.
    int error = errno;
    ::close(fd);
    if (!ok) {
      ::unlink(name.c_str());
      return std::unexpected(ConfigError{"Could not back up " + path + ": " + std::strerror(error) + "."});
    }
    return name;
  }
}

std::expected<bool, std::string> replace(const std::string& path, const std::string& bytes, mode_t mode,
                                         const std::function<bool()>& stillCurrent) {
  // A file linked into place (a dotfiles folder, say) is replaced where it
  // really lives, so the link stays a link.
  std::filesystem::path target(path);
  struct stat link{};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code error;
    target = std::filesystem::canonical(path, error);
    if (error) return failure(error.value());
  }
  // Our own folders are private; a client's folder made here is too.
  errno = 0;
  // errno was cleared above so that a stale value is not reported; if it is still zero after a
  // failure, ENOTDIR stands in.
  if (!FileIO::ensureDirectory(target.parent_path().string(), 0700)) return failure(errno ? errno : ENOTDIR);

  // Made in the target's own folder because rename cannot cross file systems. For config.toml the
  // pattern is .config.toml.XXXXXX.
  std::string temporary = (target.parent_path() / fmt::format(".{}.XXXXXX", target.filename().string())).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failure(errno);
  // mkostemp creates the file as 0600, hence the fchmod. The sync comes before the rename so that
  // the name does not reach the new file ahead of its bytes.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(temporary.c_str());
    return failure(saved);
  }
  // Asked after the slow write and sync, so a change made to the file during them is noticed too.
  if (stillCurrent && !stillCurrent()) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    saved = errno;
    ::unlink(temporary.c_str());
    return failure(saved);
  }
  return true;
}

}  // namespace nurlo::ClientConfigFile
