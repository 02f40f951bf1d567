// Where the agent last pointed, and the thread-safe front of the drawn agent
// cursor: markers and captions may be given from any thread; the overlay's
// work is handed to the main queue in order. Pointer input reads the point to
// start a move posted to a process from the agent's own pointer rather than
// the user's.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/geometry.h"
#include "support/thread_annotations.h"

namespace nurlo {

struct HumanPath;

// What the agent cursor draws at a target: a click ends with a ripple.
enum class MarkerKind { click, move };

class AgentCursor {
 public:
  static AgentCursor& shared();

  Point point() const;
  // Whether any marker or travel has set the point yet.
  bool hasMoved() const;
  void moveTo(Point point);

 private:
  mutable Mutex lock_;
  Point point_ GUARDED_BY(lock_);
  bool hasMoved_ GUARDED_BY(lock_) = false;
};

// Moves the drawn cursor to the point along a human path from where it is
// drawn now, chaining with earlier markers; a click ripples on arrival.
void showMarker(Point at, MarkerKind kind);

// Shows the caption beside the drawn cursor; absent or blank clears it.
void setStatus(const std::optional<std::string>& caption);

// The drawn cursor follows the very path pointer input travels.
void showTravel(const HumanPath& path, MarkerKind kind);

// A further press of a multiple click: a ripple and a pulse at the point.
void showPress(Point at);

}  // namespace nurlo
