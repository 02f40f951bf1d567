// The simulated desktop's overlay layer: it keeps the latest frame drawn into
// it, so the desktop image a person would see shows it over the windows, and
// the caption it carries. With a log file set, each caption change is also
// appended to it as one JSON line, for tests that drive a worker from outside.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/overlay_surface.h"
#include "platform/simulated/simulated_frame_clock.h"
#include "support/thread_annotations.h"

namespace nurlo {

class SimulatedOverlay final : public OverlaySurface {
 public:
  explicit SimulatedOverlay(std::shared_ptr<Clock> clock);

  Rect frame() override;
  void setFrame(Rect frame) override;
  bool visible() override;
  double alpha() override;
  void show() override;
  void fadeOut(double seconds) override;
  void present(const Image& pixels, Point origin) override;
  void setCaption(const std::optional<std::string>& caption) override;
  FrameClock& frameClock() override { return frames_; }
  SimulatedFrameClock& simulatedFrameClock() { return frames_; }

  // What the layer shows now, at its current opacity, and where; none while
  // it is not visible.
  struct Shown {
    Image pixels;
    Rect frame;
  };
  std::optional<Shown> latestFrame();

  std::optional<std::string> caption();
  // Every caption the layer has carried, in order (none for a cleared one).
  std::vector<std::optional<std::string>> captionHistory();
  bool mirrorCaptions(const std::string& path);

 private:
  // Settles a finished fade.
  void settle() REQUIRES(lock_);

  SimulatedFrameClock frames_;
  // The cursor draws on the main thread while tools and tests read on theirs.
  Mutex lock_;
  Rect frame_ GUARDED_BY(lock_);
  bool created_ GUARDED_BY(lock_) = false;
  bool orderedIn_ GUARDED_BY(lock_) = false;
  std::optional<double> fadeStart_ GUARDED_BY(lock_);
  double fadeSeconds_ GUARDED_BY(lock_) = 0;
  Image pixels_ GUARDED_BY(lock_);
  std::optional<std::string> caption_ GUARDED_BY(lock_);
  std::vector<std::optional<std::string>> history_ GUARDED_BY(lock_);
  std::string logPath_ GUARDED_BY(lock_);
};

}  // namespace nurlo
