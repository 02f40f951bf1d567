// An open folder reached from "/" without following a symbolic link at any
// step, so the folder a path check judged is the one acted on: a link swapped
// in after the check stops the walk instead of leading elsewhere.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

#include "support/owned_fd.h"

namespace nurlo {

class FolderHandle {
 public:
  // The folder at the absolute path; the errno value when a step is missing,
  // not a folder, a link (ELOOP or ENOTDIR) or not allowed.
  static std::expected<FolderHandle, int> open(const std::string& absolutePath);
  // As open, creating the missing folders on the way with the mode (less the
  // umask). An existing folder is no error.
  static std::expected<FolderHandle, int> openCreating(const std::string& absolutePath, mode_t mode = 0777);
  // A folder inside this one, not followed when it is a link.
  std::expected<FolderHandle, int> child(const std::string& name) const;

  int fd() const { return fd_.get(); }

  // The names in the folder without "." and "..", in the order the file
  // system gives them.
  std::expected<std::vector<std::string>, int> names() const { return namesIn(fd_.get()); }
  // The same for any open folder descriptor, which stays open.
  static std::expected<std::vector<std::string>, int> namesIn(int folderFd);

 private:
  explicit FolderHandle(int fd) : fd_(fd) {}
  OwnedFd fd_;
};

}  // namespace nurlo
