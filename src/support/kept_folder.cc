#include "support/kept_folder.h"

#include "support/file_io.h"
#include "support/folder_problem.h"
#include "support/unreadable_file.h"

namespace nurlo::KeptFolder {

std::optional<std::string> keep(const std::string& parent, const std::string& folder) {
  std::optional<std::string> moved;
  const auto problem = FolderProblem::along(parent, folder);
  // Only the folder's own path is ours to clear; a step above it is not.
  if (problem && problem->kind == FolderProblem::Found::Kind::notAFolder &&
      problem->path == FolderProblem::shown(folder)) {
    auto aside = UnreadableFile::moveAside(folder);
    if (!aside) return std::nullopt;
    moved = problem->words + ": it was moved to " + FolderProblem::shown(*aside) + " and the folder made anew.";
  }
  FileIO::ensureDirectory(folder, 0700);
  return moved;
}

}  // namespace nurlo::KeptFolder
