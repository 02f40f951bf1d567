// Keeps nurlo's state folder private to the user: what an earlier build, a
// restored backup or a loose umask left readable by others is tightened.
#pragma once

#include <string>

namespace nurlo::PrivateTree {

// Takes the group and other permission bits off the folder and everything in
// it that belongs to this user (0755 folders become 0700, 0644 files 0600).
// Links are never followed; what cannot be changed is left as it is.
void tighten(const std::string& folder);

}  // namespace nurlo::PrivateTree
