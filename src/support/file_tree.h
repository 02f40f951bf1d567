// Copying, moving, removing and walking items relative to open folders,
// never through a symbolic link: a link is copied, moved or removed as the
// link itself. Each returns 0 or the errno value of what failed, or one of
// the two codes of its own below.
//
// The walks are loops, not recursion, and hold only the folder they are in
// (a copy: that folder and its copy), coming back up through ".." checked
// against the folder they left: a tree of any depth costs neither stack nor
// descriptors. They stop at kDeepestTree levels below where they started.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

namespace nurlo::FileTree {

inline constexpr int kDeepestTree = 128;

// The codes of this file's own failures; no errno value takes them.
inline constexpr int kTooDeep = 1 << 20;   // deeper than kDeepestTree
inline constexpr int kRefused = kTooDeep + 1;  // the copy's check said no
inline constexpr int kMoved = kTooDeep + 2;    // a folder was moved mid-walk

// A sentence for any code these functions return.
std::string errorText(int error);

// Renames without replacing an item already at the new name (EEXIST then).
int renameNoReplace(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);

// Whether an entry may be copied, asked of each before it is: given its
// place below the item ("" for the item itself, "a/.env" below a folder),
// what it is, and for a regular file the file opened (-1 for any other).
using CopyCheck = std::function<bool(int file, const std::string& relative, const struct stat& info)>;

// Copies the item, a folder with everything in it, keeping modes and
// modification dates. The new name must be free (EEXIST otherwise); when the
// copy fails, nothing of it is left. An entry the check refuses fails the
// copy with kRefused.
int copy(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
         const CopyCheck& check = {});

// Removes the item and, for a folder, everything in it.
int remove(int folder, const std::string& name);

// Renames without replacing; across file systems, copies and then removes
// the original.
int move(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
         const CopyCheck& check = {});

enum class Visit { descend, skip, stop };

// What a walk does where it cannot look: at a folder answered "descend" that
// it cannot enter (no permission, or no longer the folder the visitor saw),
// or at an entry it cannot tell the kind of (its folder may be listed but
// not searched).
enum class Unseen {
  passBy,  // goes on past it, as the platform's enumerator does
  stop,    // stops there and returns why
};

// Visits what the open folder holds, depth first, each folder's entries
// before its next sibling, as the platform's enumerator goes. The visitor
// gets the folder an entry is in, its name, its path (the given path joined
// with the names on the way) and what it is (not following a link); only a
// folder answered "descend" is entered. Returns 0 also when the visitor
// stopped it; an entry gone since its folder was listed is no stop.
int walk(int folder, const std::string& path,
         const std::function<Visit(int folder, const std::string& name, const std::string& path,
                                   const struct stat& info)>& visit,
         Unseen unseen = Unseen::passBy);

}  // namespace nurlo::FileTree
