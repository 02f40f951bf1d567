// A stand-in for the container engine's tool: a shell script that records
// its arguments in "args.log" beside it, answers "system df" with a fixed
// table, and prunes, or fails to when a file "fail" lies beside it.
#pragma once

#include <string>

namespace nurlo::testing {

// Writes the script into the folder and returns its path.
std::string writeFakeDocker(const std::string& folder);

// "Images\t2.3GB (45%)\nLocal Volumes\t512kB\nBuild Cache\t0B\nbad"
inline constexpr const char* kFakeDockerDf = "Images\t2.3GB (45%)\nLocal Volumes\t512kB\nBuild Cache\t0B\nbad";

}  // namespace nurlo::testing
