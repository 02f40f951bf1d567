// Whole-file reads and atomic whole-file writes. Files that hold grants,
// markers, keys or confirmations are private to the user (0600 in 0700
// folders) and are never written through a planted symlink.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nurlo::FileIO {

// The whole file, or none when it cannot be read.
std::optional<std::string> read(const std::string& path);

// The whole file when it is a regular file, reached without following a
// symlink at its last step; otherwise none. Anything else (a pipe, a device)
// is never opened for reading, so it can't keep the reader waiting.
std::optional<std::string> readRegular(const std::string& path);

// As readRegular, and none for a file of more than `most` bytes, which is
// never read whole: a state file someone filled can't take the reader's
// memory or time.
std::optional<std::string> readRegular(const std::string& path, size_t most);

// The whole file when it is a regular file of this user, reached without
// following a symlink at its last step; otherwise none. For files another
// process leaves for us (answers, requests, audit lines), which must not be
// planted by someone else.
std::optional<std::string> readOwned(const std::string& path);

// Appends the bytes with one write at the end of the file (O_APPEND), creating
// it with the mode when missing and never through a symlink. Concurrent
// appenders of other processes never split or overwrite each other's bytes.
bool append(const std::string& path, const std::string& bytes, mode_t mode = 0600);

// Creates the folder and its missing parents; new folders get the mode.
// False when something else stands at the path or on the way to it.
bool ensureDirectory(const std::string& path, mode_t mode = 0700);

// Writes a temporary file beside the target and renames it into place, after
// creating missing folders (0700). The new file gets the mode. On failure
// errno says what failed.
bool writeAtomically(const std::string& path, const std::string& contents, mode_t mode = 0600);

// The process writing the entry named `name`, when that is one of
// writeAtomically's temporary files: a folder sweep leaves those alone while
// their writer lives, or it would take a file away before it is renamed.
std::optional<pid_t> temporaryWriter(const std::string& name);

// Removes the file; a missing file counts as removed.
bool remove(const std::string& path);

bool exists(const std::string& path);

// The names in the folder, without "." and ".."; none when it cannot be read.
std::vector<std::string> entryNames(const std::string& folder);

}  // namespace nurlo::FileIO
