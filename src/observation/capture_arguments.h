// Reads a capture request from a tool call's arguments, the same way for
// Screenshot and ocr_region.
#pragma once

#include <expected>
#include <string>

#include "observation/screenshot_capture.h"
#include "tools/tool_arguments.h"

namespace nurlo::CaptureArguments {

// "scope" (default `defaultScope`), "display", "windowId", "app", "x", "y",
// "width", "height", "maxWidth", "quality". A crop or size number that is not
// finite, or is negative, is refused with a sentence naming it.
std::expected<ScreenshotRequest, std::string> read(const ToolArguments& arguments, const std::string& defaultScope);

}  // namespace nurlo::CaptureArguments
