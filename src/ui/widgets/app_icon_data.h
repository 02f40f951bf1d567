// The application's icon as PNG bytes, standing in for the bundle's
// "AppIcon.icns": a white pointer on a blue rounded square, 128 × 128.
#pragma once

#include <cstddef>
#include <span>

namespace nurlo::ui::AppIconData {

std::span<const unsigned char> png();

}  // namespace nurlo::ui::AppIconData
