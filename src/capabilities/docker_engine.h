// The container engine's command-line tool: where it is, running it under a
// 20-second limit on a given clock, and reading the sizes it prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurlo {

class Clock;

namespace DockerEngine {

inline constexpr double kRunLimitSeconds = 20;

// The tool's places on a Mac, in the order they are tried.
const std::vector<std::string>& locations();

// The executable of the first place the platform maps to an executable file;
// none when the engine is not installed.
std::optional<std::string> binary();

struct Run {
  int status = 0;              // the exit status; a signal's number plus 128
  std::string output;          // standard output trimmed, "ok" when empty or not UTF-8
  std::string firstErrorLine;  // the first line of standard error, trimmed
};

// Runs the tool with standard input from the null device. None when there is
// no tool, it cannot start, or it runs past the limit on the clock (it is
// then stopped). Both output streams are read while it runs, so a talkative
// tool cannot stall on a full pipe.
std::optional<Run> run(const std::vector<std::string>& arguments, Clock& clock);

// The run of a tool that ended with `status` after writing `output` and
// `errors` (as much of each as was kept).
Run outcome(int status, const std::string& output, const std::string& errors);

// One size column of the engine ("2.3GB (45%)", "512kB", "0B"): the first
// word's number times its decimal unit, truncated; 0 for anything else.
int64_t parseSize(std::string_view text);

// What `system df --format "{{.Type}}\t{{.Reclaimable}}"` prints, one line a
// kind: the sum of every kind's reclaimable size but the local volumes', which
// a prune keeps. Lines without two tab-separated fields are skipped; a total
// beyond 64 bits is 0, no size.
int64_t reclaimableBytes(std::string_view output);

}  // namespace DockerEngine
}  // namespace nurlo
