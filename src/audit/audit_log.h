// The audit log: one JSON line per audited tool call in ~/.nurlo/audit/audit.jsonl,
// shared by every process of the user, rotated at a size limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <string>
#include <vector>

#include "audit/audit_record.h"
#include "support/thread_annotations.h"

namespace nurlo {

class AuditLog {
 public:
  struct Options {
    // Empty: ~/.nurlo/audit of the home folder at the time of each operation.
    std::string folder;
    uint64_t maxFileBytes = 2'000'000;
    size_t keptRotated = 3;
    // Names rotated files; the system clock when not given.
    std::function<std::chrono::system_clock::time_point()> now;
    // Older rotated files kept beyond keptRotated when they record a call
    // that acted, so that a flood of calls that change nothing can't push
    // the record of one that did out of the folder: as many for each kind of
    // act (a file changed, a command run, any other), so that a flood of
    // one kind can't push out the record of another.
    size_t keptActing = 3;
  };

  static AuditLog& shared();

  explicit AuditLog(Options options);
  ~AuditLog();
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  // Notes the record in the runtime store and appends its line, on the
  // caller's thread (one write to the file kept open), before returning: a
  // call's line is on disk by the time its answer goes out, and no thread is
  // woken for it. Never fails: a line that cannot be written is reported.
  void record(AuditRecord record);

  // The decodable records among the last `limit` non-empty lines of the
  // current file, oldest first. Reads on the caller's thread.
  std::vector<AuditRecord> recentFromDisk(size_t limit) const;

  // Returns once every record given before the call is on disk (or lost).
  void waitUntilWritten();

  std::string folder() const;
  std::string currentFilePath() const;

  // Why the last line could not be written, while lines are being lost; none
  // once a line is written again.
  std::optional<std::string> writeProblem() const;

  // The kinds of act a rotated file is kept for, each on its own: a flood
  // of one kind can push out only older records of that kind, never the
  // record of a file changed or a command run.
  enum ActKind : unsigned { kChangedAFile, kRanACommand, kOtherAct, kActKinds };
  static constexpr unsigned kEveryKind = (1u << kActKinds) - 1;
  // What a rotated file kept beyond the newest records (a bit per kind), as
  // of its identity and size.
  struct ScannedFile {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    unsigned acts = 0;
  };

 private:
  void append(const AuditRecord& record) REQUIRES(appendMutex_);
  // Keeps the folder and the current file open across appends; reopens them
  // when the home folder changed or another process (or a rotation) moved,
  // removed or replaced what is open. On failure says why.
  bool openFolder(std::string& problem) REQUIRES(appendMutex_);
  // The cheap check before each line: whether the file open is still the
  // one at the path, below the size limit.
  bool openFileIsStillCurrent() REQUIRES(appendMutex_);
  bool openCurrentFile(std::string& problem) REQUIRES(appendMutex_);
  void closeCurrentFile() REQUIRES(appendMutex_);
  // Moves a full current file aside under a name no rotated file has, so
  // that no file outgrows the limit however fast lines come.
  void rotate() REQUIRES(appendMutex_);
  void prune(int folderFd) REQUIRES(appendMutex_);
  // Says once, on standard error, that lines are being lost.
  void noteWriteFailed(std::string reason);
  void noteWritten();

  Options options_;
  mutable Mutex mutex_;
  std::optional<std::string> writeProblem_ GUARDED_BY(mutex_);

  // Held while a line is appended: appends go one at a time, and what is
  // kept open below is touched under it alone.
  Mutex appendMutex_;
  struct OpenFile {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::string openFolderPath_ GUARDED_BY(appendMutex_);
  std::string openFilePath_ GUARDED_BY(appendMutex_);  // the current file's path in that folder
  std::string openHome_ GUARDED_BY(appendMutex_);      // the home folder it was found in, for the default folder
  OpenFile folder_ GUARDED_BY(appendMutex_);
  OpenFile file_ GUARDED_BY(appendMutex_);
  // The older rotated files kept at the last pruning, so each is read once.
  std::map<std::string, ScannedFile> scannedFiles_ GUARDED_BY(appendMutex_);
};

}  // namespace nurlo
