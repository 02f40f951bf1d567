// Runs one child of the client set-up (a client's own tool, the login shell,
// the process list) and waits for it: standard input from /dev/null, both
// outputs captured apart, a working folder, and a time-out that ends the
// child's whole process group.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace nurlo::ClientProcess {

struct Request {
  std::string executable;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // "NAME=value" entries
  std::string workingFolder;
  std::chrono::milliseconds timeout{60'000};
  // At most this many bytes of each output are kept, half from its start and
  // half from its end, "\n…\n" between them; the rest is read and dropped,
  // so a child that prints gigabytes costs what its first and last words do.
  std::optional<std::size_t> kept;
};

struct Outcome {
  int status = 0;          // the exit status; 128 + the signal when killed by one
  bool timedOut = false;   // the deadline passed and the group was ended
  std::string output;
  std::string errors;
};

// The error is the system's description of why the child could not start.
std::expected<Outcome, std::string> run(const Request& request);

// This process's environment with PATH replaced (or added).
std::vector<std::string> environmentWithPath(const std::string& path);

}  // namespace nurlo::ClientProcess
