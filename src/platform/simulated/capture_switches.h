// How the simulated desktop's screen capture answers the questions a real
// system may answer badly: whether the one-shot screenshot manager exists
// (an older system has none), and platform errors from the shareable-content
// query or from a capture.
#pragma once

#include <optional>
#include <string>

namespace nurlo {

struct CaptureSwitches {
  bool screenshotManager = true;
  std::optional<std::string> shareableContentError;
  std::optional<std::string> captureError;
};

}  // namespace nurlo
