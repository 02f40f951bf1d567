#include "audit/audit_log.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/runtime_store.h"
#include "support/file_io.h"
#include "support/iso8601.h"
#include "support/user_paths.h"

namespace nurlo {
namespace {

// Moves the file to a name that must not exist yet. A plain rename would
// replace a rotated file made in the same second and lose its lines.
bool moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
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
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

std::string AuditLog::folder() const {
  return options_.folder.empty() ? UserPaths::supportDirectory() + "/audit" : options_.folder;
}

std::string AuditLog::currentFilePath() const { return folder() + "/audit.jsonl"; }

void AuditLog::record(AuditRecord record) {
  RuntimeStore::shared().noteAudit(record);
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(record));
    if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
  }
  changed_.notify_all();
}

void AuditLog::waitUntilWritten() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && !writing_; });
}

void AuditLog::writerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything is written
    AuditRecord next = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    append(next);
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

void AuditLog::append(const AuditRecord& record) {
  FileIO::ensureDirectory(folder(), 0700);
  rotateIfNeeded();
  std::string line;
  try {
    line = AuditLine::encode(record);
  } catch (...) {
    return;
  }
  line += '\n';
  // One write with O_APPEND: lines of other processes appending at the same
  // moment land whole, before or after ours; a missing file is created by the
  // same open, so no first line can replace another.
  FileIO::append(currentFilePath(), line, 0600);
}

void AuditLog::rotateIfNeeded() {
  struct stat info {};
  if (::lstat(currentFilePath().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (static_cast<uint64_t>(info.st_size) < options_.maxFileBytes) return;
  const std::string rotated = folder() + "/audit-" + Iso8601::fileStamp(options_.now()) + ".jsonl";
  // A failed move (the name exists: two rotations in one second) leaves the
  // file in place; a later append tries again with a later stamp.
  moveWithoutReplacing(currentFilePath(), rotated);
  prune();
}

void AuditLog::prune() {
  std::vector<std::string> rotated;
  for (auto& name : FileIO::entryNames(folder())) {
    if (name.starts_with("audit-")) rotated.push_back(std::move(name));
  }
  std::stable_sort(rotated.begin(), rotated.end(), std::greater<>());
  for (size_t i = options_.keptRotated; i < rotated.size(); ++i) ::unlink((folder() + "/" + rotated[i]).c_str());
}

std::vector<AuditRecord> AuditLog::recentFromDisk(size_t limit) const {
  std::vector<AuditRecord> records;
  auto contents = FileIO::readOwned(currentFilePath());
  if (!contents || limit == 0 || !isValidUTF8(*contents)) return records;
  std::vector<std::string_view> lines;
  std::string_view text = *contents;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  const size_t first = lines.size() > limit ? lines.size() - limit : 0;
  for (size_t i = first; i < lines.size(); ++i) {
    if (auto record = AuditLine::decode(lines[i])) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace nurlo
