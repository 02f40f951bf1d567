// One row of a disk cleanup plan: a place that can be cleared, its size and
// what clearing it does.
#pragma once

#include <cstdint>
#include <string>

namespace nurlo {

struct CleanupCategory {
  enum class Kind {
    deleteDirectory,  // remove the root folder with everything in it
    emptyTrash,       // remove the Trash's items one by one
    dockerPrune,      // run the container engine's prune
  };

  std::string id;     // catalogue key
  std::string title;
  std::string path;   // the root; the engine's socket for the docker row, never touched
  int64_t bytes = 0;  // measured, or the engine's own estimate
  std::string detail;
  bool regenerable = false;
  Kind kind = Kind::deleteDirectory;

  bool operator==(const CleanupCategory&) const = default;
};

}  // namespace nurlo
