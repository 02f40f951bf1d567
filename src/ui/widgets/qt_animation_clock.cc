/*
 * Gives each scheduled callback its own single-shot Qt timer, and keeps a map from handle to timer
 * as the record of what is still pending.
 */
#include "ui/widgets/qt_animation_clock.h"

#include <QTimer>
#include <cmath>

namespace nurlo::ui {

QtAnimationClock::QtAnimationClock() { elapsed_.start(); }

QtAnimationClock::~QtAnimationClock() {
  for (auto& [handle, timer] : pending_) delete timer;
}

AnimationClock& QtAnimationClock::shared() {
  static auto* clock = new QtAnimationClock;  // lives as long as the process
  return *clock;
}

double QtAnimationClock::now() const { return static_cast<double>(elapsed_.nsecsElapsed()) / 1e9; }

AnimationClock::Handle QtAnimationClock::schedule(double delay, Callback callback) {
  const Handle handle = next_++;
  auto* timer = new QTimer;
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [this, handle, callback = std::move(callback)] {
    auto found = pending_.find(handle);
    if (found == pending_.end()) return;
    // The running lambda belongs to this timer's connection, so the timer is deleted later, from
    // the event loop. The entry goes before the callback runs, which may then schedule or cancel
    // freely.
    found->second->deleteLater();
    pending_.erase(found);
    callback();
  });
  pending_.emplace(handle, timer);
  // Rounds up to whole milliseconds: 0.0165 s waits 17 ms, and a negative delay waits 0.
  timer->start(static_cast<int>(std::ceil(std::max(delay, 0.0) * 1000)));
  return handle;
}

void QtAnimationClock::cancel(Handle handle) {
  auto found = pending_.find(handle);
  if (found == pending_.end()) return;
  found->second->deleteLater();
  pending_.erase(found);
}

}  // namespace nurlo::ui
