// Where this user's files live: the home folder and nurlo's support folder.
#pragma once

#include <string>

namespace nurlo::UserPaths {

// $HOME when set and not empty, else the password database's entry.
std::string home();

// ~/.nurlo
std::string supportDirectory();

// ~/.nurlo/runtime: presence markers, the confirmation mailbox, the stop marker.
std::string runtimeDirectory();

// ~/.Trash: where trashed items go, for the file tools and the disk cleanup.
std::string trashDirectory();

// Expands a leading "~" (alone or followed by "/") to the home folder.
std::string expandTilde(const std::string& path);

}  // namespace nurlo::UserPaths
