// When a person pressed a key, on a clock of the application's own, rather
// than when a busy main thread got round to it. The window system stamps
// every input event as it happens; the gap between that stamp and the
// moment an event is handled is smallest for an event handled at once, so
// the smallest gap seen turns a later stamp into the moment it stands for.
#pragma once

#include <QObject>
#include <optional>

#include "ui/design/animation_clock.h"

class QInputEvent;

namespace nurlo::ui {

class InputStamps : public QObject {
 public:
  // Learns from every input event the application handles while it lives.
  explicit InputStamps(const AnimationClock& clock, QObject* parent = nullptr);
  ~InputStamps() override;

  // When the event was made, on the clock: never later than now, and now
  // for an event with no stamp or one the stamps seen so far cannot place.
  double madeAt(const QInputEvent& event);

  // A gap this much wider than the smallest seen is no delay but a stamp
  // clock that started again (or wrapped): it becomes the new measure.
  static constexpr double kRebaseSeconds = 60;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void learn(const QInputEvent& event);

  const AnimationClock& clock_;
  // The clock's reading less the stamp, in seconds, at its smallest.
  std::optional<double> gap_;
};

}  // namespace nurlo::ui
