// The places one file call changes, held while it changes them. Calls whose
// places meet (one is the other, or lies inside it) take turns, in the order
// they came; calls whose places cannot meet run side by side, so a long copy
// holds up only the calls that touch what it copies or where it copies to.
//
// A held place is one no other file call moves, renames or fills meanwhile:
// the folder a call judged stays where its path says until the call is done.
// The workers sharing a home folder keep the same turns through record locks
// on one file in ~/.nurlo/runtime, each place a byte of it: a place is held
// outright and every folder above it shared, so a call that would move a
// folder another worker works in waits for that work to end.
//
// A call waiting its turn steps aside from the worker pool, as a sleep does;
// when the pool already has as many calls waiting as it allows, it is
// answered busy instead, so no pool thread only waits for a turn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/owned_fd.h"

namespace nurlo {

class PlaceClaim {
 public:
  // Waits until no call that came earlier, in this process or in another
  // worker, holds or waits for a place meeting one of these canonical paths.
  // Throws WorkerPool::Busy when it would wait and the pool lets no more
  // calls wait.
  explicit PlaceClaim(const std::vector<std::string>& canonicalPaths);
  ~PlaceClaim();
  PlaceClaim(const PlaceClaim&) = delete;
  PlaceClaim& operator=(const PlaceClaim&) = delete;

  // Whether a call of this process holds or waits for this canonical path
  // or a folder holding it: a call that may make it appear, vanish or be
  // replaced. Another call may come at any moment after.
  static bool claimedAtOrAbove(std::string_view canonicalPath);

  // Whether two canonical paths are one place or one holds the other,
  // letter case aside (a volume that ignores case reaches one place by any
  // spelling).
  static bool meet(std::string_view first, std::string_view second);

 private:
  void release();

  uint64_t ticket_;
  OwnedFd records_;  // its record locks end when it closes
};

}  // namespace nurlo
