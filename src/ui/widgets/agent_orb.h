// The animated orb at the head of the Live tab: paints AgentOrbFrame for its
// status at the current date. While the status moves and the user allows
// motion, it redraws every 42 ms on its animation clock; otherwise, and
// while hidden, it schedules nothing and is drawn once.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "kit/agent_status.h"
#include "ui/components/agent_orb_frame.h"
#include "ui/design/animation_clock.h"

namespace nurlo::ui {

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
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void syncTimer();

  kit::AgentStatus status_;
  bool reduceMotion_;
  AnimationClock& clock_;
  WallClock now_;
  std::optional<AnimationClock::Handle> tick_;
};

}  // namespace nurlo::ui
