// Keeps a file that can no longer be read or decoded for a person to look at,
// under a name no reader takes for the file, instead of letting the next write
// replace it with what little the program could still make of it.
#pragma once

#include <functional>
#include <string>

namespace nurlo::UnreadableFile {

// When the file exists but cannot be read, or `decodes` refuses its content,
// renames it to "<path>.corrupt-<UTC time>" ("-2", "-3"… appended when that
// name is taken). False only when such a file is there and could not be moved,
// in which case the caller must not write over it.
bool setAside(const std::string& path, const std::function<bool(const std::string&)>& decodes);

}  // namespace nurlo::UnreadableFile
