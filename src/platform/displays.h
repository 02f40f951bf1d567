// The active displays and their frames.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace nurlo {

struct Display {
  uint32_t id = 0;
  Rect frame;               // in points, global coordinates
  double backingScale = 1;  // pixels per point
  bool main = false;
  bool operator==(const Display&) const = default;
};

class Displays {
 public:
  virtual ~Displays() = default;
  // The main display first.
  virtual std::vector<Display> activeDisplays() = 0;
};

}  // namespace nurlo
