/*
 * Tests whether a file can still be read and decoded and, when it can't, renames it within its own
 * folder, so that a later write finds the path free.
 */
#include "support/unreadable_file.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "support/file_io.h"
#include "support/iso8601.h"

namespace nurlo::UnreadableFile {

bool setAside(const std::string& path, const std::function<bool(const std::string&)>& decodes, size_t most) {
  struct stat seen {};
  // lstat looks at the entry itself, so even a dangling link goes on to the checks below.
  if (::lstat(path.c_str(), &seen) != 0) return true;
  if (auto bytes = FileIO::readRegular(path, most); bytes && decodes(*bytes)) return true;
  return moveAside(path).has_value();
}

std::optional<std::string> moveAside(const std::string& path) {
  const std::string aside = path + ".corrupt-" + Iso8601::fileStamp(std::chrono::system_clock::now());
  std::string target = aside;
  for (int attempt = 2; FileIO::exists(target); ++attempt) target = aside + "-" + std::to_string(attempt);
  if (std::rename(path.c_str(), target.c_str()) != 0) return std::nullopt;
  return target;
}

}  // namespace nurlo::UnreadableFile
