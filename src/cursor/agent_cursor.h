// Where the agent last pointed and what its caption says: the shared front of
// the drawn agent cursor. Pointer input reads it to start a move posted to a
// process from the agent's own pointer rather than the user's.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace nurlo {

// What the agent cursor draws at a target: a click ends with a ripple.
enum class MarkerKind { click, move };

class AgentCursor {
 public:
  static AgentCursor& shared();

  Point point() const;
  // Whether any marker or travel has set the point yet.
  bool hasMoved() const;
  void moveTo(Point point);

  std::optional<std::string> caption() const;
  void setCaption(std::optional<std::string> caption);

 private:
  mutable std::mutex lock_;
  Point point_;
  bool hasMoved_ = false;
  std::optional<std::string> caption_;
};

// Moves the agent cursor to the point.
void showMarker(Point at, MarkerKind kind);

// Shows the caption beside the agent cursor; absent or blank clears it.
void setStatus(const std::optional<std::string>& caption);

}  // namespace nurlo
