// Sizes as the platform's byte-count formatter writes them in its file style:
// decimal multiples of 1,000, "Zero KB", "1 byte", "512 bytes", "12 KB",
// "3.4 MB", "12.4 GB", trailing zeros dropped.
#pragma once

#include <cstdint>
#include <string>

namespace nurlo::ByteCountText {

std::string file(int64_t bytes);

}  // namespace nurlo::ByteCountText
