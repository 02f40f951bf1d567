#include "ui/widgets/input_stamps.h"

#include <QApplication>
#include <QInputEvent>
#include <algorithm>
#include <chrono>

#include "platform/x_server_time.h"

namespace nurlo::ui {

namespace {

// Measures kept: a new one comes only with a gap smaller than any before,
// so a handful covers a long run.
constexpr size_t kMostMeasures = 32;

bool stamped(const QEvent& event) {
  switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      return static_cast<const QInputEvent&>(event).timestamp() != 0;
    default:
      return false;
  }
}

double seconds(const QInputEvent& event) { return static_cast<double>(event.timestamp()) / 1000.0; }

}  // namespace

InputStamps::InputStamps(Clock now, QObject* parent) : QObject(parent), now_(std::move(now)) {
  if (qApp) {
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
  }
}

InputStamps::~InputStamps() {
  if (qApp) {
    qApp->removeNativeEventFilter(this);
    qApp->removeEventFilter(this);
  }
}

InputStamps& InputStamps::shared() {
  static InputStamps* stamps = new InputStamps([] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  });
  return *stamps;
}

bool InputStamps::eventFilter(QObject*, QEvent* event) {
  if (!stamped(*event)) return false;
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    follow(static_cast<const QKeyEvent&>(*event));
  }
  learn(static_cast<const QInputEvent&>(*event));
  return false;
}

void InputStamps::follow(const QKeyEvent& key) {
  KeyTrack& track = keys_[key.key()];
  const unsigned long long stamp = key.timestamp();
  if (key.type() == QEvent::KeyRelease) {
    track.down = false;
    track.releasedAt = stamp;
    return;
  }
  // One event reaches the filter once for each widget it is offered to.
  if (track.down && track.pressedAt == stamp) return;
  const bool soon = track.down && stamp >= track.pressedAt &&
                    static_cast<double>(stamp - track.pressedAt) / 1000.0 < kRepeatSeconds;
  track.lastPressSurelyRepeated = key.isAutoRepeat() || stamp == track.releasedAt;
  track.lastPressRepeated = track.lastPressSurelyRepeated || soon;
  track.down = true;
  track.pressedAt = stamp;
}

bool InputStamps::repeated(const QKeyEvent& press) const {
  if (press.isAutoRepeat()) return true;
  auto track = keys_.find(press.key());
  return track != keys_.end() && track->second.pressedAt == press.timestamp() && track->second.lastPressRepeated;
}

bool InputStamps::surelyRepeated(const QKeyEvent& press) const {
  if (press.isAutoRepeat()) return true;
  auto track = keys_.find(press.key());
  return track != keys_.end() && track->second.pressedAt == press.timestamp() &&
         track->second.lastPressSurelyRepeated;
}

bool InputStamps::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType == "xcb_generic_event_t") {
    if (auto stamp = XServerTime::stampOf(message)) learn(*stamp);
  }
  return false;
}

void InputStamps::learn(const QInputEvent& event) { learn(event.timestamp()); }

void InputStamps::learn(unsigned long long stamp) {
  // One event reaches the filter once for each widget it is offered to.
  if (stamp == lastStamp_) return;
  lastStamp_ = stamp;
  if (static_cast<double>(latestStamp_) - static_cast<double>(stamp) > kRestartSeconds * 1000) measures_.clear();
  if (measures_.empty() || stamp > latestStamp_) latestStamp_ = stamp;
  const double now = now_();
  const double gap = now - static_cast<double>(stamp) / 1000.0;
  if (measures_.empty() || gap < measures_.back().gap) {
    measures_.push_back({now, gap});
    if (measures_.size() > kMostMeasures) measures_.pop_front();
  }
}

std::optional<double> InputStamps::madeAgo(const QInputEvent& event, double learnedAgo) {
  if (event.timestamp() == 0) return 0.0;
  learn(event);
  const double now = now_();
  const double by = now - learnedAgo;
  auto known = std::find_if(measures_.rbegin(), measures_.rend(), [by](const Measure& m) { return m.learnedAt <= by; });
  if (known == measures_.rend()) return std::nullopt;
  const double gap = now - seconds(event);
  // Taken faster than the measure allows: the measure is stale, the event new.
  if (gap < known->gap) return 0.0;
  // However late, an event is placed when it was made: a key pressed as the
  // card came stays pressed then after a hold-up of any length.
  return gap - known->gap;
}

}  // namespace nurlo::ui
