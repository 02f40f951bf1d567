// Writes an RGBA image as a PNG file (uncompressed), so a test can leave what
// it drew for a person to look at.
#pragma once

#include <string>

#include "platform/image.h"

namespace nurlo::testing {

bool writePng(const std::string& path, const Image& image);

}  // namespace nurlo::testing
