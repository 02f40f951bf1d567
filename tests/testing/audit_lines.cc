/*
 * Reads the whole audit file at once and parses it line by line, skipping empty lines.
 */
#include "testing/audit_lines.h"

#include <sstream>

#include "support/file_io.h"

namespace nurlo::testing {

std::vector<nlohmann::json> auditLines(const std::string& home) {
  std::vector<nlohmann::json> lines;
  auto bytes = FileIO::read(home + "/.nurlo/audit/audit.jsonl");
  if (!bytes) return lines;
  std::istringstream stream(*bytes);
  for (std::string line; std::getline(stream, line);) {
    // With exceptions off, a line that is not JSON becomes a discarded value and still takes its
    // place in the result.
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

}  // namespace nurlo::testing
