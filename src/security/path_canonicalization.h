// Paths as policy compares them, and the paths no file tool may touch.
#pragma once

#include <string>
#include <vector>

namespace nurlo::PathCanonicalization {

// Credentials, shell start-up files, mail and messages under the home folder,
// then the system's own folders. Joined, not resolved.
std::vector<std::string> defaultProtectedPaths();

}  // namespace nurlo::PathCanonicalization
