// Why a file could not be put into a folder, in words a person can act on:
// what stands at the folder's path or on the way to it (a file, a link that
// leads round in a loop, a folder this user may not write in).
#pragma once

#include <optional>
#include <string>

namespace nurlo::FolderProblem {

struct Found {
  enum class Kind {
    notAFolder,  // something else stands where a folder must
    noPermission,
    other,
  };
  Kind kind = Kind::other;
  std::string path;   // where, as written in `words`
  std::string words;  // e.g. "~/.nurlo/runtime is a file, not a folder"
};

// Walks from `from`, taken as sound, down to `folder` (below it), and names
// the first step that would keep a file from being written there. None when
// every step is a folder this user may write in, or is missing under one
// (it would be made).
std::optional<Found> along(const std::string& from, const std::string& folder);

// The same, and when nothing on the way is at fault, the write's own error
// (`error`, an errno value), as "a file could not be written in … : …".
Found ofWrite(const std::string& from, const std::string& folder, int error);

// The path as a person reads it: the home folder as "~".
std::string shown(const std::string& path);

}  // namespace nurlo::FolderProblem
