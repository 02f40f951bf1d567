// The audit log: one JSON line per audited tool call in ~/.nurlo/audit/audit.jsonl,
// shared by every process of the user, rotated at a size limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <string>
#include <thread>
#include <vector>

#include "audit/audit_record.h"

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
  };

  static AuditLog& shared();

  explicit AuditLog(Options options);
  ~AuditLog();  // writes what is queued, then stops the writer
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  // Notes the record in the runtime store and queues its append; does no file
  // work on the caller's thread and never fails.
  void record(AuditRecord record);

  // The decodable records among the last `limit` non-empty lines of the
  // current file, oldest first. Reads on the caller's thread.
  std::vector<AuditRecord> recentFromDisk(size_t limit) const;

  // Returns once every record queued before the call is on disk (or lost).
  void waitUntilWritten();

  std::string folder() const;
  std::string currentFilePath() const;

  // Why the last line could not be written, while lines are being lost; none
  // once a line is written again.
  std::optional<std::string> writeProblem() const;

 private:
  void writerLoop();
  void append(const AuditRecord& record);
  // Keeps the folder and the current file open across appends; reopens them
  // when the home folder changed or another process (or a rotation) moved,
  // removed or replaced what is open. On failure says why.
  bool openFolder(std::string& problem);
  bool openCurrentFile(std::string& problem);
  void closeCurrentFile();
  void rotate();
  void prune(int folderFd);
  // Says once, on standard error, that lines are being lost.
  void noteWriteFailed(std::string reason);
  void noteWritten();

  Options options_;
  mutable std::mutex mutex_;
  std::optional<std::string> writeProblem_;
  std::condition_variable changed_;
  std::deque<AuditRecord> queue_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;  // the serial write queue, started on first use

  // What the writer keeps open; touched by the writer thread alone (and the
  // destructor once it has stopped).
  struct OpenFile {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::string openFolderPath_;
  OpenFile folder_;
  OpenFile file_;
};

}  // namespace nurlo
