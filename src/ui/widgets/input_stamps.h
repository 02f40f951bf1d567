// When a person pressed a key, rather than when a busy main thread got round
// to it. The window system stamps every input event as it happens; the gap
// between that stamp and the moment an event is handled is smallest for an
// event handled at once, so the smallest gap seen turns a later stamp into
// the moment it stands for. Only gaps measured before a moment in question
// place an event against it: events taken late together share their
// lateness, and would each vouch for the others. The display stamps more
// than input: the changes to the application's windows' properties (made as
// every window is made or shown) are measures too, so an application no key
// or click has reached yet can still place the first key it takes.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <deque>
#include <functional>
#include <map>
#include <optional>

class QInputEvent;
class QKeyEvent;

namespace nurlo::ui {

class InputStamps : public QObject, public QAbstractNativeEventFilter {
 public:
  using Clock = std::function<double()>;

  // Learns from every input event the application handles while it lives,
  // and from every stamped event of the display's, on the clock given
  // (seconds on a monotonic scale).
  explicit InputStamps(Clock now, QObject* parent = nullptr);
  ~InputStamps() override;

  // The application's, learning from its start.
  static InputStamps& shared();

  // How many seconds ago the event was made, placed by what was learned at
  // least `learnedAgo` seconds ago: 0 for an event with no stamp, nothing
  // when nothing learned by then can place it.
  std::optional<double> madeAgo(const QInputEvent& event, double learnedAgo);

  // Whether a key press is the repeat of a key held down, told by the
  // display's stamps as well as by the event's own flag, which the toolkit
  // sets only when it finds the repeat's release and press together: the
  // display stamps a repeat's release and press alike, or (where it sends
  // repeats as presses alone) presses the key again with no release between.
  bool repeated(const QKeyEvent& press) const;
  // Whether it is a repeat by the display's own pairing alone (the toolkit's
  // flag, or a release and press stamped alike), never by a press of a key
  // thought down coming soon after the last: that one may be a fresh press
  // whose release went to another window, or to none (a window closed on
  // the press). What a fresh press must still do goes by this.
  bool surelyRepeated(const QKeyEvent& press) const;

  // A press of a key already down, this soon after the last, is a repeat
  // (they come some 0.66 s, then every 0.04 s, apart); a later one is a
  // new press whose release went to another program.
  static constexpr double kRepeatSeconds = 1.0;

  // A stamp this much earlier than the latest one learned comes from a stamp
  // clock that started again (or wrapped): what was learned before it
  // measures nothing after. Lateness alone never tells it: a main thread
  // held up a minute takes a key made before the hold-up a minute late.
  static constexpr double kRestartSeconds = 60;

  // The display's events, as the application takes them.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Measure {
    double learnedAt;
    double gap;  // the clock's reading less the stamp, in seconds
  };
  void learn(const QInputEvent& event);
  void learn(unsigned long long stamp);
  void follow(const QKeyEvent& key);

  Clock now_;
  // Each gap smaller than all before it since the stamps' clock last started,
  // in the order learned.
  std::deque<Measure> measures_;
  unsigned long long lastStamp_ = 0;
  unsigned long long latestStamp_ = 0;
  // Each key's last press and release as the application took them.
  struct KeyTrack {
    unsigned long long pressedAt = 0;
    unsigned long long releasedAt = 0;
    bool down = false;
    bool lastPressRepeated = false;
    bool lastPressSurelyRepeated = false;
  };
  std::map<int, KeyTrack> keys_;
};

}  // namespace nurlo::ui
