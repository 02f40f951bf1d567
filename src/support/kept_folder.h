// Keeps a folder standing where other processes look for it: whatever else
// has taken its path (a file, a link that leads nowhere or round in a loop)
// is moved aside, kept for a person to look at, and the folder made anew.
#pragma once

#include <optional>
#include <string>

namespace nurlo::KeptFolder {

// Makes the folder (0700) under `parent` when it is missing. When something
// else stood there and was moved aside: the sentence that says what and
// where to; none otherwise, also when it could not be moved.
std::optional<std::string> keep(const std::string& parent, const std::string& folder);

}  // namespace nurlo::KeptFolder
