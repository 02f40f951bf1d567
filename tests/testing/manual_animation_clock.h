// An animation clock for tests: time moves only when the test advances it,
// and scheduled calls run, in time order, as it passes their moment.
#pragma once

#include <map>
#include <utility>

#include "ui/design/animation_clock.h"

namespace nurlo::testing {

class ManualAnimationClock final : public ui::AnimationClock {
 public:
  double now() const override { return now_; }

  Handle schedule(double delay, Callback callback) override {
    const Handle handle = next_++;
    pending_.emplace(handle, Pending{now_ + (delay > 0 ? delay : 0), std::move(callback)});
    return handle;
  }
  void cancel(Handle handle) override { pending_.erase(handle); }

  void advance(double seconds) {
    const double until = now_ + seconds;
    for (;;) {
      auto due = pending_.end();
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second.at <= until && (due == pending_.end() || it->second.at < due->second.at)) due = it;
      }
      if (due == pending_.end()) break;
      if (due->second.at > now_) now_ = due->second.at;
      Callback callback = std::move(due->second.callback);
      pending_.erase(due);
      callback();
    }
    now_ = until;
  }
  // Time passes with the main thread held up: what fell due runs late, at
  // the next advance.
  void stall(double seconds) { now_ += seconds; }
  size_t pendingCount() const { return pending_.size(); }

 private:
  struct Pending {
    double at;
    Callback callback;
  };
  double now_ = 100;  // away from zero, so nothing mistakes the start for "never"
  std::map<Handle, Pending> pending_;
  Handle next_ = 1;
};

}  // namespace nurlo::testing
