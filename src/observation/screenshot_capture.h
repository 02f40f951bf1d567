// One capture request (a window, an application, or a display with the
// protected applications left out; optionally cropped, narrowed and made
// JPEG) turned into encoded image bytes or a sentence saying why not.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/image.h"
#include "platform/screen_capture.h"

namespace nurlo {

struct ScreenshotRequest {
  std::string scope = "display";  // "window", "application", anything else a display
  std::optional<int64_t> displayIndex;
  std::optional<int64_t> windowId;  // a registry id
  std::optional<std::string> app;
  std::optional<double> x, y, width, height;  // crop, pixels of the captured image
  std::optional<int64_t> maxWidth;
  std::optional<double> quality;  // absent: PNG

  bool operator==(const ScreenshotRequest&) const = default;
};

struct EncodedImage {
  std::vector<uint8_t> bytes;
  std::string mimeType;  // "image/png" or "image/jpeg"
};

// The image, or the failure text for the user.
using ScreenshotCapture = std::expected<EncodedImage, std::string>;

ScreenshotCapture captureScreenshot(const ScreenshotRequest& request);

// Crops, narrows to maxWidth and encodes by the request's quality.
std::optional<EncodedImage> encodeForRequest(const Image& image, const ScreenshotRequest& request);

// Whether the application is one whose pixels never leave the machine: a
// configured protected application or a built-in one, by the gateway's
// identity match.
bool isProtectedFromCapture(const std::optional<std::string>& bundleIdentifier,
                            const std::optional<std::string>& name);

// The running applications a whole-desktop image must leave out.
std::vector<pid_t> protectedRunningApplications();

}  // namespace nurlo
