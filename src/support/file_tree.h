// Copying, moving and removing items relative to open folders, never through
// a symbolic link: a link is copied, moved or removed as the link itself.
// Each returns 0 or the errno value of what failed.
#pragma once

#include <string>

namespace nurlo::FileTree {

// Renames without replacing an item already at the new name (EEXIST then).
int renameNoReplace(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);

// Copies the item, a folder with everything in it, keeping modes and
// modification dates. The new name must be free (EEXIST otherwise); when the
// copy fails, nothing of it is left.
int copy(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);

// Removes the item and, for a folder, everything in it.
int remove(int folder, const std::string& name);

// Renames without replacing; across file systems, copies and then removes
// the original.
int move(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);

}  // namespace nurlo::FileTree
