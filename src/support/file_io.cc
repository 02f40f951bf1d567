/*
 * Reads and writes files through plain POSIX descriptors, reporting failure by an empty optional
 * or false rather than by throwing its own errors. The readers differ in what they check before
 * they share one read loop. Whole-file writes all go through the piecewise writer, which fills a
 * temporary file beside the target and renames it last, so a reader of the path sees the old
 * contents or the new, not a half-written file. The temporary name carries the writer's process
 * id, which a folder sweep can read back out of it.
 */
#include "support/file_io.h"
#include "support/file_io_pieces.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string_view>

namespace nurlo::FileIO {

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";

// Reads the descriptor to its end, or to one byte past `most`, and closes it.
std::optional<std::string> readAllAndClose(int fd, size_t most = std::numeric_limits<size_t>::max()) {
  std::string contents;
  char buffer[65536];
  for (;;) {
    // The one byte past the limit tells a file that is too long from one that just fits: with a
    // limit of 10, up to 11 bytes are asked for, and an 11th means too long. The 1 is added only
    // when little room is left, so an unlimited read can't overflow, and the sum is at most the
    // buffer's size.
    const size_t want = most - contents.size() < sizeof buffer ? most - contents.size() + 1 : sizeof buffer;
    ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<size_t>(got));
    if (contents.size() > most) break;
  }
  ::close(fd);
  return contents;
}

}  // namespace

std::optional<std::string> read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return readAllAndClose(fd);
}

std::optional<std::string> readRegular(const std::string& path) {
  return readRegular(path, std::numeric_limits<size_t>::max());
}

std::optional<std::string> readRegular(const std::string& path, size_t most) {
  struct stat seen {};
  // Looking before opening keeps pipes and devices from being opened at all, since an open alone
  // can have effects on them.
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return std::nullopt;
  // Not blocking either, should a pipe have taken the name since.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // The name may lead to another file by now, so type and size are judged again on the descriptor
  // that will be read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > most) {
    ::close(fd);
    return std::nullopt;
  }
  // The size is taken again as the bytes come, for a file still growing.
  auto contents = readAllAndClose(fd, most);
  if (!contents || contents->size() > most) return std::nullopt;
  return contents;
}

std::optional<std::string> readOwned(const std::string& path) {
  // Opened first and judged after, so that the owner checked is that of the very file read.
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return std::nullopt;
  }
  return readAllAndClose(fd);
}

bool append(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  ssize_t written;
  do {
    written = ::write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  // A short write is reported as failure and not continued: a second write could land after
  // another appender's bytes. What was written stays in the file.
  const bool whole = written == static_cast<ssize_t>(bytes.size());
  return (::close(fd) == 0) && whole;
}

bool ensureDirectory(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  std::filesystem::path target(path);
  // Parents come first, by recursion up to the nearest one that exists. For "a/b/" the parent is
  // "a/b", so the folder is made there and the mkdir below finds it, which counts as success.
  if (target.has_parent_path() && target.parent_path() != target) {
    if (!ensureDirectory(target.parent_path().string(), mode)) return false;
  }
  if (::mkdir(path.c_str(), mode) == 0) return true;
  if (errno != EEXIST) return false;
  // Made meanwhile by another, or there all along where stat could not
  // follow it (a link that leads round in a loop): only a folder counts.
  const int made = errno;
  const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!folder) errno = made;
  return folder;
}

bool writeAtomically(const std::string& path, const std::string& contents, mode_t mode) {
  return writeAtomicallyInPieces(
      path,
      [&](const PieceSink& put) {
        put(contents);
        return true;
      },
      mode);
}

bool writeAtomicallyInPieces(const std::string& path, const std::function<bool(const PieceSink& put)>& produce,
                             mode_t mode) {
  std::filesystem::path target(path);
  if (target.has_parent_path() && !ensureDirectory(target.parent_path().string())) return false;
  std::random_device random;
  // The temporary file stands in the target's own folder because a rename can't cross file
  // systems. The random number keeps writers within one process apart, and O_EXCL refuses a name
  // already taken.
  std::string temporary = path + std::string(kTemporaryInfix) + std::to_string(::getpid()) + "-" + std::to_string(random());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  bool failed = false;
  const auto writeAll = [&](std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0 && !failed) {
      ssize_t written = ::write(fd, data, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        failed = true;
        return;
      }
      data += written;
      left -= static_cast<size_t>(written);
    }
  };
  constexpr size_t kGathered = 64 * 1024;
  std::string gathered;
  const PieceSink put = [&](std::string_view piece) {
    if (failed) return;
    // With 60 KiB gathered, a piece of 10 KiB would make 70, so the 60 are written and the 10
    // start the next batch. The gathered bytes go out before a large piece is written directly,
    // which keeps the order.
    if (gathered.size() + piece.size() <= kGathered) {
      gathered.append(piece);
      return;
    }
    writeAll(gathered);
    gathered.clear();
    if (piece.size() < kGathered) gathered.append(piece);
    else writeAll(piece);
  };
  const bool produced = produce(put);
  if (produced) writeAll(gathered);
  // The clean-up keeps the error of the step that failed, for the caller.
  const auto discard = [&temporary](int error) {
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  };
  if (!produced || failed) {
    const int error = errno;
    ::close(fd);
    return discard(error);
  }
  ::fchmod(fd, mode);
  // The file is closed before the rename because close can still report a failed write, and the
  // target must then stay as it was.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) return discard(errno);
  return true;
}

std::optional<pid_t> temporaryWriter(const std::string& name) {
  // The last infix counts, since the target's own name may contain one too: "a.tmp-b.tmp-4821-77"
  // gives 4821.
  const size_t infix = name.rfind(kTemporaryInfix);
  if (infix == std::string::npos) return std::nullopt;
  const size_t start = infix + kTemporaryInfix.size();
  const size_t end = name.find('-', start);
  // At most nine digits, so the sum below stays under 1000000000 and fits a 32-bit pid_t.
  if (end == std::string::npos || end == start || end - start > 9) return std::nullopt;
  pid_t pid = 0;
  for (size_t i = start; i < end; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

bool remove(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> entryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = ::opendir(folder.c_str());
  if (!directory) return names;
  while (dirent* entry = ::readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(directory);
  return names;
}

}  // namespace nurlo::FileIO
