#include "audit/audit_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "session/runtime_store.h"
#include "support/warn.h"
#include "support/file_io.h"
#include "support/escaped_failure.h"
#include "support/iso8601.h"
#include "support/owned_fd.h"
#include "support/user_paths.h"

namespace nurlo {
namespace {

constexpr const char* kCurrentName = "audit.jsonl";

// Moves the file to a name that must not exist yet. A plain rename would
// replace a rotated file made in the same second and lose its lines.
bool moveWithoutReplacing(int folderFd, const std::string& from, const std::string& to) {
  if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0) return false;
  ::unlinkat(folderFd, from.c_str(), 0);
  return true;
}

std::string describeError(int error) { return std::strerror(error); }

// Rotations of one second past the first take these suffixes, which sort
// after the second's plain name and before the next second's ('_' sorts
// after '.'), so names still sort in the order the files were made.
constexpr int kMostRotationsInOneSecond = 1000;

// The text of a field in a line as the writer wrote it, looked up as text:
// a quote inside a JSON string is always escaped, so `"risk":"` occurs in a
// line only as that key.
std::optional<std::string_view> fieldText(std::string_view line, std::string_view key) {
  const std::string pattern = "\"" + std::string(key) + "\":\"";
  const size_t at = line.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + pattern.size();
  const size_t end = line.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return line.substr(start, end - start);
}

// The kind of act the line records, when it records a call that ran (policy
// allowed it), could change something (its risk is above read-only) and did
// not find that it changed nothing. A quote inside a string is escaped, so
// the key and its value occur only as the writer put them.
std::optional<AuditLog::ActKind> actOf(std::string_view line) {
  const auto risk = fieldText(line, "risk");
  const auto policy = fieldText(line, "policy");
  if (!risk || !policy || *risk == "readOnly" || *policy != "allow") return std::nullopt;
  if (line.find("\"unchanged\":true") != std::string_view::npos) return std::nullopt;
  const std::string_view tool = fieldText(line, "tool").value_or("");
  if (tool.starts_with("files_") || tool == "cleanup_apply") return AuditLog::kChangedAFile;
  if (tool == "Shell" || tool == "shortcuts_run" || tool == "adapter_invoke") return AuditLog::kRanACommand;
  return AuditLog::kOtherAct;
}

// The kinds of act a rotated file records, with the file's identity. Read a
// piece at a time and stopping once every kind is found, so a stray file of
// any size costs no memory.
std::optional<AuditLog::ScannedFile> scanActs(int folderFd, const std::string& name) {
  OwnedFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd.ok() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  AuditLog::ScannedFile scanned{info.st_dev, info.st_ino, info.st_size, 0};
  const auto note = [&](std::string_view line) {
    if (auto kind = actOf(line)) scanned.acts |= 1u << *kind;
    return scanned.acts == AuditLog::kEveryKind;
  };
  constexpr size_t kLongestLine = 2 * AuditLine::kMaxLineBytes;
  std::string pending;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      note(pending);
      return scanned;
    }
    std::string_view piece(buffer, static_cast<size_t>(got));
    for (size_t end; (end = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(end + 1)) {
      if (pending.empty()) {
        if (note(piece.substr(0, end))) return scanned;
      } else {
        pending.append(piece.substr(0, end));
        if (note(pending)) return scanned;
        pending.clear();
      }
    }
    // A line longer than any the writer makes is no record; its start is
    // dropped so that it holds no memory.
    pending.append(piece);
    if (pending.size() > kLongestLine) pending.erase(0, pending.size() - kLongestLine);
  }
}

// Opens the audit folder itself, never a link standing in its place (which
// would send lines, and the pruning's deletions, somewhere else), and only
// when it is this user's. On failure `problem` says why.
OwnedFd openFolderAt(const std::string& path, bool create, std::string& problem) {
  if (create) {
    std::filesystem::path folder(path);
    if (folder.has_parent_path()) FileIO::ensureDirectory(folder.parent_path().string(), 0700);
    ::mkdir(path.c_str(), 0700);
  }
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) {
    const int error = errno;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      problem = "the audit folder " + path + " is a symbolic link";
    } else if (error == ENOTDIR) {
      problem = path + " is not a folder";
    } else {
      problem = "the audit folder " + path + " cannot be opened: " + describeError(error);
    }
    return fd;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid()) {
    problem = "the audit folder " + path + " belongs to another user";
    return OwnedFd();
  }
  return fd;
}

// Opens the current file in the folder for appending or reading: a regular
// file of this user, never through a link, never blocking on a planted FIFO.
OwnedFd openCurrentFileIn(int folderFd, int flags, const std::string& path, std::string& problem) {
  OwnedFd fd(::openat(folderFd, kCurrentName, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.ok()) {
    const int error = errno;
    problem = error == ELOOP ? "the audit file " + path + " is a symbolic link"
                             : "the audit file " + path + " cannot be opened: " + describeError(error);
    return fd;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = "the audit file " + path + " is not a regular file";
    return OwnedFd();
  }
  if (info.st_uid != ::geteuid()) {
    problem = "the audit file " + path + " belongs to another user";
    return OwnedFd();
  }
  return fd;
}

bool isValidUTF8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

AuditLog& AuditLog::shared() {
  static AuditLog* log = new AuditLog(Options{});  // never destroyed: records may arrive during exit
  return *log;
}

AuditLog::AuditLog(Options options) : options_(std::move(options)) {
  if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

AuditLog::~AuditLog() {
  closeCurrentFile();
  if (folder_.fd >= 0) ::close(folder_.fd);
}

std::string AuditLog::folder() const {
  return options_.folder.empty() ? UserPaths::supportDirectory() + "/audit" : options_.folder;
}

std::string AuditLog::currentFilePath() const { return folder() + "/audit.jsonl"; }

void AuditLog::record(AuditRecord record) {
  {
    MutexLock lock(appendMutex_);
    try {
      append(record);
    } catch (...) {
      EscapedFailure::report("the audit log");
    }
  }
  RuntimeStore::shared().noteAudit(std::move(record));
}

void AuditLog::waitUntilWritten() {
  // Appends finish before record() returns; one under way now ends first.
  MutexLock lock(appendMutex_);
}

void AuditLog::append(const AuditRecord& record) {
  std::string problem;
  const bool stillCurrent = openFileIsStillCurrent();
  if (!stillCurrent && !openFolder(problem)) return noteWriteFailed(problem);
  std::string line;
  try {
    line = AuditLine::encode(record);
  } catch (const std::exception& error) {
    return noteWriteFailed(std::string("a record could not be encoded: ") + error.what());
  }
  line += '\n';
  if (!stillCurrent && !openCurrentFile(problem)) return noteWriteFailed(problem);
  // One write with O_APPEND: lines of other processes appending at the same
  // moment land whole, before or after ours. Had another process rotated the
  // file since it was checked, the line lands at the end of the rotated file,
  // still whole and still kept.
  ssize_t written;
  do {
    written = ::write(file_.fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    const int error = errno;
    closeCurrentFile();
    return noteWriteFailed("writing " + currentFilePath() + " failed: " + describeError(error));
  }
  if (static_cast<size_t>(written) != line.size()) {
    return noteWriteFailed("writing " + currentFilePath() + " stopped short (is the disk full?)");
  }
  noteWritten();
}

bool AuditLog::openFileIsStillCurrent() {
  if (file_.fd < 0 || folder_.fd < 0) return false;
  // The folder stands while the home folder it was found in does; no path
  // is built for the question.
  if (options_.folder.empty() && !UserPaths::isHome(openHome_)) return false;
  // One look-up of the whole path, folders included: when it still finds
  // the file open, the line lands where a reader of the path looks. A full
  // file is left to the thorough check, which rotates it.
  struct stat named {};
  return ::fstatat(AT_FDCWD, openFilePath_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode) &&
         named.st_dev == file_.device && named.st_ino == file_.inode &&
         static_cast<uint64_t>(named.st_size) < options_.maxFileBytes;
}

bool AuditLog::openFolder(std::string& problem) {
  const std::string home = options_.folder.empty() ? UserPaths::home() : std::string();
  const std::string path = folder();
  if (folder_.fd >= 0 && path == openFolderPath_) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && info.st_dev == folder_.device && info.st_ino == folder_.inode) {
      return true;
    }
  }
  closeCurrentFile();
  if (folder_.fd >= 0) ::close(folder_.fd);
  folder_ = {};
  openFolderPath_.clear();
  openFilePath_.clear();
  openHome_.clear();
  OwnedFd opened = openFolderAt(path, /*create=*/true, problem);
  if (!opened.ok()) return false;
  struct stat info {};
  ::fstat(opened.get(), &info);
  folder_ = {opened.release(), info.st_dev, info.st_ino};
  openFolderPath_ = path;
  openFilePath_ = path + "/" + kCurrentName;
  openHome_ = home;
  return true;
}

bool AuditLog::openCurrentFile(std::string& problem) {
  struct stat named {};
  bool exists = ::fstatat(folder_.fd, kCurrentName, &named, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISREG(named.st_mode) && static_cast<uint64_t>(named.st_size) >= options_.maxFileBytes) {
    rotate();
    exists = ::fstatat(folder_.fd, kCurrentName, &named, AT_SYMLINK_NOFOLLOW) == 0;
  }
  if (file_.fd >= 0 && exists && named.st_dev == file_.device && named.st_ino == file_.inode) return true;
  closeCurrentFile();
  // A missing file is created by the same open, so no first line can
  // replace another process's.
  OwnedFd opened =
      openCurrentFileIn(folder_.fd, O_WRONLY | O_APPEND | O_CREAT, currentFilePath(), problem);
  if (!opened.ok()) return false;
  struct stat info {};
  ::fstat(opened.get(), &info);
  file_ = {opened.release(), info.st_dev, info.st_ino};
  return true;
}

void AuditLog::closeCurrentFile() {
  if (file_.fd >= 0) ::close(file_.fd);
  file_ = {};
}

void AuditLog::noteWriteFailed(std::string reason) {
  bool first;
  {
    MutexLock lock(mutex_);
    first = !writeProblem_;
    writeProblem_ = reason;
  }
  if (first) {
    warn("audit log: " + reason + ". Tool calls still run, but they are not recorded until the audit file can be "
         "written again.");
  }
}

void AuditLog::noteWritten() {
  MutexLock lock(mutex_);
  writeProblem_.reset();
}

std::optional<std::string> AuditLog::writeProblem() const {
  MutexLock lock(mutex_);
  return writeProblem_;
}

void AuditLog::rotate() {
  // One process rotates at a time, and only a file still full: without the
  // lock, a process that found the file full could move aside the fresh
  // file another had just begun, and its pruning delete a full one.
  while (::flock(folder_.fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat named {};
  if (::fstatat(folder_.fd, kCurrentName, &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode) &&
      static_cast<uint64_t>(named.st_size) >= options_.maxFileBytes) {
    const std::string stamp = Iso8601::fileStamp(options_.now());
    bool moved = moveWithoutReplacing(folder_.fd, kCurrentName, "audit-" + stamp + ".jsonl");
    for (int n = 1; !moved && errno == EEXIST && n < kMostRotationsInOneSecond; ++n) {
      moved = moveWithoutReplacing(folder_.fd, kCurrentName, fmt::format("audit-{}_{:03}.jsonl", stamp, n));
    }
    // A move that failed otherwise leaves the file in place; the next
    // append tries again.
    if (moved) prune(folder_.fd);
  }
  ::flock(folder_.fd, LOCK_UN);
}

void AuditLog::prune(int folderFd) {
  std::vector<std::string> rotated;
  // Listed through the folder already checked, so the names deleted are the
  // ones in our folder; opened afresh, since a copy of the kept descriptor
  // would share its read position and find the listing at its end from the
  // second time on.
  const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  if (DIR* listing = ::fdopendir(listed); !listing) {
    ::close(listed);
  } else {
    while (const dirent* entry = ::readdir(listing)) {
      std::string name = entry->d_name;
      if (name.starts_with("audit-")) rotated.push_back(std::move(name));
    }
    ::closedir(listing);
  }
  std::stable_sort(rotated.begin(), rotated.end(), std::greater<>());
  // Beyond the newest, the newest files recording each kind of act, as many
  // for each kind as kept for acts: at most that many times the kinds.
  size_t keptFor[kActKinds] = {};
  std::map<std::string, ScannedFile> scanned;
  for (size_t i = options_.keptRotated; i < rotated.size(); ++i) {
    // A rotated file is read once: what it records is known while it stays
    // as it was (a line another process appended just as it was rotated
    // has it read again).
    std::optional<ScannedFile> file;
    struct stat info {};
    auto known = scannedFiles_.find(rotated[i]);
    if (known != scannedFiles_.end() && ::fstatat(folderFd, rotated[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == known->second.device && info.st_ino == known->second.inode &&
        info.st_size == known->second.size) {
      file = known->second;
    } else {
      file = scanActs(folderFd, rotated[i]);
    }
    bool keep = false;
    for (unsigned kind = 0; file && kind < kActKinds; ++kind) {
      if (((file->acts >> kind) & 1u) != 0 && keptFor[kind] < options_.keptActing) keep = true;
    }
    if (keep) {
      for (unsigned kind = 0; kind < kActKinds; ++kind) keptFor[kind] += (file->acts >> kind) & 1u;
      scanned.emplace(rotated[i], *file);
      continue;
    }
    ::unlinkat(folderFd, rotated[i].c_str(), 0);
  }
  scannedFiles_ = std::move(scanned);
}

std::vector<AuditRecord> AuditLog::recentFromDisk(size_t limit) const {
  std::vector<AuditRecord> records;
  if (limit == 0) return records;
  std::string problem;
  OwnedFd folderFd = openFolderAt(folder(), /*create=*/false, problem);
  if (!folderFd.ok()) return records;
  OwnedFd file = openCurrentFileIn(folderFd.get(), O_RDONLY, currentFilePath(), problem);
  if (!file.ok()) return records;
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return records;
    if (got == 0) break;
    contents.append(buffer, static_cast<size_t>(got));
  }
  std::vector<std::string_view> lines;
  std::string_view text = contents;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  const size_t first = lines.size() > limit ? lines.size() - limit : 0;
  // A line is judged on its own: a byte a short write left in one line
  // loses that line, not the rest of the file.
  for (size_t i = first; i < lines.size(); ++i) {
    if (!isValidUTF8(lines[i])) continue;
    if (auto record = AuditLine::decode(lines[i])) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace nurlo
