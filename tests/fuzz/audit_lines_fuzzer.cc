// The audit log's current file as the app reads it back for Activity, after
// a short write, another program or the user has been at it: no bytes may
// crash the reader; it gives exactly the records of the last lines asked
// for that decode, each line judged on its own, oldest first; and a record
// read back is written as a line that reads as the same record.
//
// The whole input is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_log.h"
#include "audit/audit_record.h"
#include "fuzz_environment.h"
#include "support/file_io.h"
#include "support/user_paths.h"

using namespace nurlo;

namespace {

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end != 0) lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const std::string path = UserPaths::home() + "/audit-fuzz";
    FileIO::ensureDirectory(path);
    return path;
  }();
  static AuditLog* log = new AuditLog(AuditLog::Options{.folder = folder});
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!FileIO::writeAtomically(log->currentFilePath(), std::string(input))) return 0;

  const std::vector<std::string_view> lines = nonEmptyLines(input);
  for (size_t limit : {size_t{3}, size_t{1000}}) {
    std::vector<AuditRecord> expected;
    for (size_t i = lines.size() > limit ? lines.size() - limit : 0; i < lines.size(); ++i) {
      if (auto record = AuditLine::decode(lines[i])) expected.push_back(std::move(*record));
    }
    fuzzing::require(log->recentFromDisk(limit) == expected,
                     "the records read back are not those of the last lines that decode");
  }

  for (std::string_view line : lines) {
    auto record = AuditLine::decode(line);
    if (!record) continue;
    const std::string again = AuditLine::encode(*record);
    fuzzing::require(again.size() <= AuditLine::kMaxLineBytes, "a line was written past its bound");
    auto reread = AuditLine::decode(again);
    fuzzing::require(reread.has_value(), "a record read back was written as a line that does not read");
    // A short line's texts are far from the bound, so nothing is cut.
    if (line.size() <= AuditLine::kMaxLineBytes / 2) {
      fuzzing::require(*reread == *record, "a record read back reads differently once written again");
    }
  }
  return 0;
}
