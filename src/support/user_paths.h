// Where this user's files live: the home folder and nurlo's support folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nurlo::UserPaths {

// $HOME when set and not empty, else the password database's entry.
std::string home();

// Whether home() is that text now, told without building it: for what keeps
// paths under the home folder and checks, before each use, that they still
// stand (the home folder may change while the process runs).
bool isHome(std::string_view text);

// ~/.nurlo
std::string supportDirectory();

// Moves ~/.qorvel to ~/.nurlo when only the old folder exists.
void migrateLegacySupportDirectory();

// Why nurlo must not start with this home folder: a HOME that is not an
// absolute path (every path under it would move with the working folder), or
// a ~/.nurlo that is a symbolic link (its state, confirmations among it, would
// live wherever the link leads). None when it may.
std::optional<std::string> problemAtStart();

// ~/.nurlo/runtime: presence markers, the confirmation mailbox, the stop marker.
std::string runtimeDirectory();

// ~/.Trash: where trashed items go, for the file tools and the disk cleanup.
std::string trashDirectory();

// Expands a leading "~" (alone or followed by "/") to the home folder.
std::string expandTilde(const std::string& path);

}  // namespace nurlo::UserPaths
