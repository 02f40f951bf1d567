// An RGBA image, 8 bits per component, not premultiplied, rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace nurlo {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes

  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Image&) const = default;
};

}  // namespace nurlo
