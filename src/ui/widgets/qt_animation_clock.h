// The animation clock of the running application: a monotonic timer and
// single-shot Qt timers on the main thread.
#pragma once

#include <QElapsedTimer>
#include <map>

#include "ui/design/animation_clock.h"

class QTimer;

namespace nurlo::ui {

class QtAnimationClock final : public AnimationClock {
 public:
  QtAnimationClock();
  ~QtAnimationClock() override;

  static AnimationClock& shared();

  double now() const override;
  Handle schedule(double delay, Callback callback) override;
  void cancel(Handle handle) override;

 private:
  QElapsedTimer elapsed_;
  std::map<Handle, QTimer*> pending_;
  Handle next_ = 1;
};

}  // namespace nurlo::ui
