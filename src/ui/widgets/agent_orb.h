// The animated orb at the head of the Live tab: paints AgentOrbFrame for its
// status at the current date. While the status moves and the user allows
// motion, it redraws every 42 ms on its animation clock; otherwise, and
// while hidden or minimised, it schedules nothing and is drawn once.
// A frame costs little: the blurred halo and core are drawn once for each
// look, the strands are drawn straight into the pixels, and the orb keeps
// a copy of what lies beneath it, so the surfaces under it are not painted
// again on each frame.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/agent_status.h"
#include "ui/components/agent_orb_frame.h"
#include "ui/design/animation_clock.h"

namespace nurlo::ui {

class OnScreenWatch;

class AgentOrb : public QWidget {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // Without `clock` the application's animation clock ticks; without `now`
  // the phase follows the system clock.
  AgentOrb(kit::AgentStatus status, bool reduceMotion, AnimationClock* clock = nullptr, WallClock now = {},
           QWidget* parent = nullptr);
  ~AgentOrb() override;

  void setStatus(kit::AgentStatus status);
  void setReduceMotion(bool reduceMotion);
  kit::AgentStatus status() const { return status_; }

  // The frame a paint would draw now.
  AgentOrbFrame frame() const;
  bool isTicking() const { return tick_.has_value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void syncTimer();
  void nextFrame();
  bool coveredFromAbove() const;
  void setOpaque(bool opaque);

  kit::AgentStatus status_;
  bool reduceMotion_;
  AnimationClock& clock_;
  WallClock now_;
  std::optional<AnimationClock::Handle> tick_;
  struct Layers;
  Layers& layersFor(const AgentOrbFrame& current, qreal ratio);
  std::vector<std::unique_ptr<Layers>> looks_;
  struct Ground;
  std::unique_ptr<Ground> ground_;
  int grounds_ = 0;  // how many grounds were drawn so far
  bool capturing_ = false;
  std::unique_ptr<OnScreenWatch> onScreen_;  // last, so it goes first
};

}  // namespace nurlo::ui
