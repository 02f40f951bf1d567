// Paths as policy compares them: canonical form, containment, and the paths
// no tool may touch.
#pragma once

#include <string>
#include <vector>

namespace nurlo::PathCanonicalization {

// The built-in protected paths (ProtectedPathTable) below the home folder,
// then the system's own folders. Joined, not resolved.
std::vector<std::string> defaultProtectedPaths();

// "~" expanded, made absolute against the working folder, "." and ".."
// removed; no link resolved.
std::string absoluteForm(const std::string& text);

// "~" expanded, made absolute against the working folder, "." and ".."
// removed, then the symbolic links of the longest existing leading part
// resolved (a file not yet created under a linked folder lands where the
// link points).
std::string canonicalPath(const std::string& text);

// The place of the item itself: as canonicalPath, except that a symbolic link
// at the last step is not followed (its canonical folder plus its name).
std::string canonicalItemPath(const std::string& text);

// "." and ".." removed and repeated "/" collapsed, without touching the disk.
std::string standardized(const std::string& absolutePath);

// The symbolic links of the longest existing leading part resolved; the rest
// appended as it is.
std::string resolvingExistingPart(const std::string& absolutePath);

// Whether the path is the root or lies below it ("/a/bc" is not below "/a/b").
bool isWithin(const std::string& path, const std::string& root, bool ignoringCase);

// Whether the volume holding the path (or its nearest existing folder)
// compares names without regard to case.
bool isOnCaseInsensitiveVolume(const std::string& path);

}  // namespace nurlo::PathCanonicalization
