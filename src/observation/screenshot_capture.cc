/*
 * Takes a screenshot of a window, an application or a display and encodes it as the request asks.
 * When the screenshot manager is available, the scope picks a filter function, which chooses what
 * to capture and sets the output size, and the captured image goes through encodeForRequest. If
 * the platform fails on that path, or has no such manager, an image of the whole desktop is used
 * instead. A target that cannot be resolved is reported as an error and does not fall back.
 * Display and desktop captures also pass along the process ids of protected applications.
 */
#include "observation/screenshot_capture.h"

#include <algorithm>
#include <cmath>

#include "accessibility/ax_element_reads.h"
#include "accessibility/element_registry.h"
#include "config/server_config.h"
#include "observation/image_ops.h"
#include "observation/jpeg_encoder.h"
#include "observation/png_codec.h"
#include "platform/platform.h"
#include "security/app_identity.h"
#include "system/app_resolution.h"

namespace nurlo {

namespace {

constexpr const char* kWindowFailure =
    "Could not resolve a capturable window. Pass windowId from inspect_application.";
constexpr const char* kPermissionFailure =
    "Screenshot capture failed. Grant Screen Recording permission in System Settings > Privacy & Security.";
constexpr const char* kEncodingFailure = "Could not encode screenshot.";

// Allows less than half a unit of difference in each value, because the accessibility and capture
// sides may round differently: 100 and 100.3 match, 100 and 100.5 do not.
bool sameFrame(const Rect& a, const Rect& b) {
  return std::abs(a.minX() - b.minX()) < 0.5 && std::abs(a.minY() - b.minY()) < 0.5 &&
         std::abs(a.size.width - b.size.width) < 0.5 && std::abs(a.size.height - b.size.height) < 0.5;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) { return lowercased(a) == lowercased(b); }

// A crop counts only when all four numbers are given; with any one missing the request is treated
// as uncropped.
bool hasCrop(const ScreenshotRequest& request) {
  return request.x && request.y && request.width && request.height;
}

// Call only after hasCrop has said yes, since the optionals are dereferenced unchecked.
Rect cropRect(const ScreenshotRequest& request) {
  return {{*request.x, *request.y}, {*request.width, *request.height}};
}

// The window the registry handed out itself: its owner, title and frame,
// not merely the first window its application shows.
std::expected<CaptureFilter, std::string> windowFilter(const ScreenshotRequest& request,
                                                       const ShareableContent& content,
                                                       CaptureConfiguration& configuration) {
  // The request's windowId is a registry handle, not the capture system's window id. It is
  // resolved to a live element, and that element's process, title and frame are then used to find
  // the matching entry in the shareable content.
  if (!request.windowId) return std::unexpected(kWindowFailure);
  auto lookup = ElementRegistry::shared().lookUp(*request.windowId);
  const auto* live = std::get_if<ElementRegistry::Live>(&lookup);
  if (!live) return std::unexpected(kWindowFailure);
  auto pid = platform().accessibility().processId(live->element);
  if (!pid) return std::unexpected(kWindowFailure);
  AXElementReads reads(live->element);
  const std::string title = reads.string("AXTitle");
  const auto position = reads.position();
  const auto size = reads.size();
  for (const ShareableWindow& window : content.windows) {
    if (window.owningPid != *pid || window.title != title) continue;
    // The frame tells apart windows of one process with the same title. If position or size cannot
    // be read, the first window with that process and title is taken.
    if (position && size && !sameFrame(window.frame, Rect{*position, *size})) continue;
    // One pixel per point: the window at its own size, undistorted.
    configuration.width = static_cast<int>(std::lround(window.frame.size.width));
    configuration.height = static_cast<int>(std::lround(window.frame.size.height));
    return CaptureFilter{CaptureFilter::Window{window.windowId}};
  }
  return std::unexpected(kWindowFailure);
}

// Resolves the named application, finds it in the shareable content, and captures the first
// display with only that application's process included. The output has the display's size, not
// that of the application's windows.
std::expected<CaptureFilter, std::string> applicationFilter(const ScreenshotRequest& request,
                                                            const ShareableContent& content,
                                                            CaptureConfiguration& configuration) {
  const std::string failure = "Could not resolve application " + request.app.value_or("") + " for capture.";
  if (!request.app) return std::unexpected(failure);
  auto running = resolveApp(*request.app);
  if (!running) return std::unexpected(failure);
  for (const ShareableApplication& app : content.applications) {
    // The name is compared only when the bundle identifiers do not match, and an empty identifier
    // never matches. The first entry that fits either way wins.
    const bool sameBundle = running->bundleIdentifier && !running->bundleIdentifier->empty() &&
                            lowercased(app.bundleIdentifier) == lowercased(*running->bundleIdentifier);
    const bool sameName = !sameBundle && running->localizedName &&
                          sameIgnoringCase(app.applicationName, *running->localizedName);
    if (!sameBundle && !sameName) continue;
    if (content.displays.empty()) return std::unexpected("No display 0.");
    const ShareableDisplay& display = content.displays.front();
    configuration.width = display.width;
    configuration.height = display.height;
    return CaptureFilter{CaptureFilter::DisplayIncluding{display.displayId, {app.pid}}};
  }
  return std::unexpected(failure);
}

std::expected<CaptureFilter, std::string> displayFilter(const ScreenshotRequest& request,
                                                        const ShareableContent& content,
                                                        CaptureConfiguration& configuration) {
  const auto count = static_cast<int64_t>(content.displays.size());
  // An index out of range is moved to the nearest display: with two displays, 5 becomes 1 and -1
  // becomes 0. The error below is therefore reached only when there are no displays at all.
  const int64_t index = std::clamp<int64_t>(request.displayIndex.value_or(0), 0, std::max<int64_t>(count - 1, 0));
  if (index >= count) return std::unexpected("No display " + std::to_string(index) + ".");
  const ShareableDisplay& display = content.displays[static_cast<size_t>(index)];
  // Protected applications are left out by process id, so the rest of the display is still
  // captured.
  std::vector<pid_t> excluded;
  for (const ShareableApplication& app : content.applications)
    if (isProtectedFromCapture(app.bundleIdentifier, app.applicationName)) excluded.push_back(app.pid);
  configuration.width = display.width;
  configuration.height = display.height;
  return CaptureFilter{CaptureFilter::DisplayExcluding{display.displayId, std::move(excluded)}};
}

// None when the platform reported an error: the whole desktop stands in.
std::optional<ScreenshotCapture> captureWithScreenshotManager(const ScreenshotRequest& request) {
  // There are three outcomes. An empty optional sends captureScreenshot on to the whole desktop,
  // an unexpected value inside it is a final error for the caller, and an image is the answer.
  ScreenCapture& capture = platform().screenCapture();
  auto content = capture.shareableContent(true);
  if (!content) return std::nullopt;
  CaptureConfiguration configuration;
  configuration.showsCursor = false;
  // Any scope other than "window" or "application" captures a display.
  std::expected<CaptureFilter, std::string> filter =
      request.scope == "window"        ? windowFilter(request, *content, configuration)
      : request.scope == "application" ? applicationFilter(request, *content, configuration)
                                       : displayFilter(request, *content, configuration);
  if (!filter) return std::unexpected(filter.error());
  auto image = capture.captureImage(*filter, configuration);
  if (!image) return std::nullopt;
  auto encoded = encodeForRequest(*image, request);
  if (!encoded) return std::unexpected(kEncodingFailure);
  return *encoded;
}

// Scope, window, application and display choice play no part here; only crop, width and quality
// still apply.
ScreenshotCapture captureWholeDesktop(const ScreenshotRequest& request) {
  auto desktop = platform().screenCapture().desktopImage(protectedRunningApplications());
  if (!desktop) return std::unexpected(kPermissionFailure);
  if (auto encoded = encodeForRequest(*desktop, request)) return *encoded;
  // Clearing x alone is enough to make hasCrop false, so this second try encodes the full image
  // with the same width limit and quality. If that fails too, a plain PNG at full size is the last
  // resort.
  ScreenshotRequest whole = request;
  whole.x.reset();
  if (auto encoded = encodeForRequest(*desktop, whole)) return *encoded;
  if (auto png = PngCodec::encode(*desktop)) return EncodedImage{std::move(*png), "image/png"};
  return std::unexpected(kPermissionFailure);
}

}  // namespace

bool isProtectedFromCapture(const std::optional<std::string>& bundleIdentifier,
                            const std::optional<std::string>& name) {
  // Empty strings count as absent, and with neither an identifier nor a name the answer is not
  // protected.
  AppIdentity identity;
  if (bundleIdentifier && !bundleIdentifier->empty()) identity.bundleId = bundleIdentifier;
  if (name && !name->empty()) identity.name = name;
  if (!identity.bundleId && !identity.name) return false;
  // The built-in keys are copied once, while the configured list is read on every call, so a
  // change to the active configuration takes effect at the next check.
  static const std::vector<std::string> builtIn(AppIdentity::defaultProtectedKeys().begin(),
                                                AppIdentity::defaultProtectedKeys().end());
  return identityMatches(identity, builtIn) || identityMatches(identity, activeConfig().policy.protectedApps);
}

std::vector<pid_t> protectedRunningApplications() {
  std::vector<pid_t> pids;
  for (const RunningApplication& app : platform().workspace().runningApplications())
    if (!app.terminated && isProtectedFromCapture(app.bundleIdentifier, app.localizedName)) pids.push_back(app.pid);
  return pids;
}

// Works in a fixed order: crop, then narrow, then encode. maxWidth is thus compared with the
// cropped width, and the crop is in pixels of the captured image.
std::optional<EncodedImage> encodeForRequest(const Image& source, const ScreenshotRequest& request) {
  if (source.empty()) return std::nullopt;
  std::optional<Image> cropped;
  // A crop that lies wholly outside the image gives none, and the uncropped source is used below.
  if (hasCrop(request)) cropped = ImageOps::crop(source, cropRect(request));
  const Image& image = cropped ? *cropped : source;
  Image narrowed;
  const Image* chosen = &image;
  // Images are only ever made narrower; a maxWidth of 0, or one at or above the present width,
  // changes nothing.
  if (request.maxWidth && *request.maxWidth > 0 && *request.maxWidth < image.width) {
    const double scale = static_cast<double>(*request.maxWidth) / image.width;
    // The height keeps the proportions, rounded down: 1000 by 333 at maxWidth 500 becomes 500 by
    // 166. A very flat image keeps at least one row, as scaled returns nothing for height 0.
    const int height = std::max(1, static_cast<int>(std::floor(image.height * scale)));
    narrowed = ImageOps::scaled(image, static_cast<int>(*request.maxWidth), height);
    if (!narrowed.empty()) chosen = &narrowed;
  }
  if (request.quality) {
    // Below 0.99 the result is a JPEG, otherwise a PNG: 0.05 is raised to 0.1 and gives a JPEG,
    // while 1 gives a PNG, as does leaving quality out.
    const double quality = std::clamp(*request.quality, 0.1, 1.0);
    if (quality < 0.99) {
      auto jpeg = JpegEncoder::encode(*chosen, quality);
      // A failed JPEG is not retried as PNG here; captureWholeDesktop does that itself.
      if (!jpeg) return std::nullopt;
      return EncodedImage{std::move(*jpeg), "image/jpeg"};
    }
  }
  auto png = PngCodec::encode(*chosen);
  if (!png) return std::nullopt;
  return EncodedImage{std::move(*png), "image/png"};
}

ScreenshotCapture captureScreenshot(const ScreenshotRequest& request) {
  if (platform().screenCapture().screenshotManagerAvailable()) {
    // A result that holds an error is returned as well; only an empty one goes on to the desktop.
    if (auto result = captureWithScreenshotManager(request)) return std::move(*result);
  }
  return captureWholeDesktop(request);
}

}  // namespace nurlo
