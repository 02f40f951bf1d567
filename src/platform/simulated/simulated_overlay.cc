/*
 * Holds one RGBA buffer the size of the layer's frame, along with its caption and fade state, all
 * under lock_. setFrame() has to come first, since it creates the layer and sizes the buffer;
 * show() does nothing before that. present() copies pixels in, and latestFrame() hands out a copy
 * with the fade applied. No timer drives a fade: opacity is worked out from media time whenever a
 * reader asks.
 */
#include "platform/simulated/simulated_overlay.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

namespace nurlo {

SimulatedOverlay::SimulatedOverlay(std::shared_ptr<Clock> clock) : frames_(std::move(clock)) {}

Rect SimulatedOverlay::frame() {
  MutexLock guard(lock_);
  return frame_;
}

void SimulatedOverlay::setFrame(Rect frame) {
  MutexLock guard(lock_);
  created_ = true;
  // Setting the same frame again keeps what is drawn. The check for empty pixels lets the first
  // call through even if its frame equals the default one.
  if (frame == frame_ && !pixels_.empty()) return;
  frame_ = frame;
  // A resized layer starts clear; the next frame draws what belongs on it.
  pixels_.width = std::max(0, static_cast<int>(std::lround(frame.size.width)));
  pixels_.height = std::max(0, static_cast<int>(std::lround(frame.size.height)));
  pixels_.rgba.assign(static_cast<size_t>(pixels_.width) * static_cast<size_t>(pixels_.height) * 4, 0);
}

// The end of a fade takes effect only here, so readers of visibility call this first. It also
// protects the divisions by fadeSeconds_: a fade of zero seconds is over at once and never reaches
// them.
void SimulatedOverlay::settle() {
  if (!fadeStart_) return;
  const double now = frames_.mediaTime();
  if (now - *fadeStart_ >= fadeSeconds_) {
    fadeStart_.reset();
    orderedIn_ = false;
  }
}

bool SimulatedOverlay::visible() {
  MutexLock guard(lock_);
  settle();
  return created_ && orderedIn_;
}

double SimulatedOverlay::alpha() {
  MutexLock guard(lock_);
  settle();
  if (!orderedIn_) return 0;
  if (!fadeStart_) return 1;
  return std::clamp(1 - (frames_.mediaTime() - *fadeStart_) / fadeSeconds_, 0.0, 1.0);
}

void SimulatedOverlay::show() {
  MutexLock guard(lock_);
  if (!created_) return;
  fadeStart_.reset();
  orderedIn_ = true;
}

void SimulatedOverlay::fadeOut(double seconds) {
  MutexLock guard(lock_);
  if (!orderedIn_) return;
  fadeStart_ = frames_.mediaTime();
  fadeSeconds_ = std::max(seconds, 0.0);
  settle();
}

// Overwrites the covered pixels, alpha included, without blending. Whatever falls outside the
// layer is clipped, and the rest of the buffer keeps its old content.
void SimulatedOverlay::present(const Image& pixels, Point origin) {
  MutexLock guard(lock_);
  const int ox = static_cast<int>(std::lround(origin.x));
  const int oy = static_cast<int>(std::lround(origin.y));
  for (int y = 0; y < pixels.height; ++y) {
    const int ty = oy + y;
    if (ty < 0 || ty >= pixels_.height) continue;
    // Source columns that land inside the layer: an image 10 wide at x = -3 copies columns 3 to 9,
    // and at x = 95 on a layer 100 wide it copies columns 0 to 4.
    const int from = std::max(0, -ox);
    const int to = std::min(pixels.width, pixels_.width - ox);
    if (from >= to) continue;
    const auto* source = &pixels.rgba[(static_cast<size_t>(y) * pixels.width + from) * 4];
    auto* target = &pixels_.rgba[(static_cast<size_t>(ty) * pixels_.width + ox + from) * 4];
    std::copy(source, source + static_cast<size_t>(to - from) * 4, target);
  }
}

void SimulatedOverlay::setCaption(const std::optional<std::string>& caption) {
  MutexLock guard(lock_);
  // Repeating the current caption adds neither a history entry nor a log line.
  if (caption == caption_) return;
  caption_ = caption;
  history_.push_back(caption);
  if (logPath_.empty()) return;
  nlohmann::json line = {{"t", frames_.mediaTime()}, {"caption", caption ? nlohmann::json(*caption) : nlohmann::json()}};
  // Invalid UTF-8 is replaced, because the default handler would throw from dump().
  std::ofstream(logPath_, std::ios::app) << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

std::optional<SimulatedOverlay::Shown> SimulatedOverlay::latestFrame() {
  MutexLock guard(lock_);
  settle();
  if (!created_ || !orderedIn_ || pixels_.empty()) return std::nullopt;
  Shown shown{pixels_, frame_};
  if (fadeStart_) {
    const double opacity = std::clamp(1 - (frames_.mediaTime() - *fadeStart_) / fadeSeconds_, 0.0, 1.0);
    // Only every fourth byte, the alpha, is scaled: halfway through a fade 200 becomes 100. The
    // stored pixels stay as drawn, so a later show() brings them back at full opacity.
    for (size_t i = 3; i < shown.pixels.rgba.size(); i += 4)
      shown.pixels.rgba[i] = static_cast<uint8_t>(std::lround(shown.pixels.rgba[i] * opacity));
  }
  return shown;
}

std::optional<std::string> SimulatedOverlay::caption() {
  MutexLock guard(lock_);
  return caption_;
}

std::vector<std::optional<std::string>> SimulatedOverlay::captionHistory() {
  MutexLock guard(lock_);
  return history_;
}

bool SimulatedOverlay::mirrorCaptions(const std::string& path) {
  MutexLock guard(lock_);
  // Opening for append creates the file if needed and keeps its content. On failure an earlier log
  // path stays in use.
  if (!std::ofstream(path, std::ios::app)) return false;
  logPath_ = path;
  return true;
}

}  // namespace nurlo
