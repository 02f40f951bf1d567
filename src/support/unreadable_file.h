// Keeps a file that can no longer be read or decoded for a person to look at,
// under a name no reader takes for the file, instead of letting the next write
// replace it with what little the program could still make of it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace nurlo::UnreadableFile {

// When something is at the path that is no regular file of at most `most`
// bytes (a pipe, a folder, a link, a file too large), or `decodes` refuses
// its content, renames it to "<path>.corrupt-<UTC time>" ("-2", "-3"…
// appended when that name is taken). Nothing is opened that could keep the
// caller waiting. False only when such an entry is there and could not be
// moved, in which case the caller must not write over it.
bool setAside(const std::string& path, const std::function<bool(const std::string&)>& decodes, size_t most);

// Renames whatever is at the path to "<path>.corrupt-<UTC time>" (or "-2",
// "-3"…) and returns that name; none when it could not be moved.
std::optional<std::string> moveAside(const std::string& path);

}  // namespace nurlo::UnreadableFile
