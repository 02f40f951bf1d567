/*
 * Turns the loosely typed arguments of a tool call into a ScreenshotRequest. The five numbers that
 * describe pixels are checked first, and the first bad one ends the read with a sentence naming
 * it, so no partly filled request is returned. After that each field is copied by name and stays
 * optional, except the scope, which falls back to the caller's default.
 */
#include "observation/capture_arguments.h"

#include <cmath>

namespace nurlo::CaptureArguments {

namespace {

// A number that cannot describe pixels: infinite, NaN, or below zero.
bool unusable(const ToolArguments& arguments, const char* name) {
  // Absent or non-number members are not refused here; only a number that is present and out of
  // range is.
  if (!arguments.raw() || !arguments.raw()->is_object()) return false;
  auto member = arguments.raw()->find(name);
  if (member == arguments.raw()->end() || !member->is_number()) return false;
  const double value = member->get<double>();
  return !std::isfinite(value) || value < 0;
}

}  // namespace

std::expected<ScreenshotRequest, std::string> read(const ToolArguments& arguments, const std::string& defaultScope) {
  // "quality" is not in this list: encodeForRequest clamps it to 0.1 to 1 when it is used.
  for (const char* name : {"x", "y", "width", "height", "maxWidth"}) {
    if (unusable(arguments, name)) return std::unexpected(std::string(name) + " must be a finite number of 0 or more.");
  }
  ScreenshotRequest request;
  request.scope = arguments.text("scope").value_or(defaultScope);
  request.displayIndex = arguments.wholeNumber("display");
  request.windowId = arguments.wholeNumber("windowId");
  request.app = arguments.text("app");
  request.x = arguments.number("x");
  request.y = arguments.number("y");
  request.width = arguments.number("width");
  request.height = arguments.number("height");
  request.maxWidth = arguments.wholeNumber("maxWidth");
  request.quality = arguments.number("quality");
  return request;
}

}  // namespace nurlo::CaptureArguments
