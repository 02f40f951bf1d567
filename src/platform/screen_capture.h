// Screen capture: what can be captured, one-shot images of displays, windows
// and applications with exclusions, and the whole-desktop image.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"

namespace nurlo {

struct ShareableDisplay {
  uint32_t displayId = 0;
  int width = 0;   // points
  int height = 0;
  Rect frame;
};

struct ShareableApplication {
  pid_t pid = 0;
  std::string bundleIdentifier;
  std::string applicationName;
};

struct ShareableWindow {
  uint32_t windowId = 0;
  pid_t owningPid = 0;
  std::string title;
  Rect frame;
  bool onScreen = true;
};

// Lists in the order the system gives them (windows front to back).
struct ShareableContent {
  std::vector<ShareableDisplay> displays;
  std::vector<ShareableApplication> applications;
  std::vector<ShareableWindow> windows;
};

struct CaptureFilter {
  struct Window {
    uint32_t windowId = 0;
  };
  struct DisplayIncluding {
    uint32_t displayId = 0;
    std::vector<pid_t> applications;
  };
  struct DisplayExcluding {
    uint32_t displayId = 0;
    std::vector<pid_t> applications;
  };
  std::variant<Window, DisplayIncluding, DisplayExcluding> target;
};

struct CaptureConfiguration {
  std::optional<int> width;   // output size in pixels; the target's own size when absent
  std::optional<int> height;
  bool showsCursor = false;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // The screen-recording permission: check, and ask the user.
  virtual bool preflightAccess() = 0;
  virtual bool requestAccess() = 0;

  // Whether the one-shot screenshot manager exists on this system.
  virtual bool screenshotManagerAvailable() = 0;

  // Errors are the platform's descriptions.
  virtual std::expected<ShareableContent, std::string> shareableContent(bool onScreenWindowsOnly) = 0;
  virtual std::expected<Image, std::string> captureImage(const CaptureFilter& filter,
                                                         const CaptureConfiguration& configuration) = 0;

  // Every on-screen window of every display as one image, one pixel per
  // point, leaving out the windows of the excluded applications; absent
  // without the permission.
  virtual std::optional<Image> desktopImage(const std::vector<pid_t>& excludedApplications) = 0;
};

}  // namespace nurlo
