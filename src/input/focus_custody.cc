/*
 * Lends the user's pointer and keyboard focus to a fallback and hands them back. The strict mode's
 * refusal is a separate question the caller has to ask first, because the borrowing itself does
 * not check the mode. Borrowing records the frontmost application and the pointer, waits for a
 * pause in the user's input, runs the fallback unless stopped, then restores both and describes
 * the outcome in a note.
 */
#include "input/focus_custody.h"

#include <algorithm>
#include <cmath>

#include "config/server_config.h"

namespace nurlo::FocusCustody {
namespace {

constexpr double kQuietSeconds = 0.9;
constexpr double kLongestQuietWait = 1.6;
constexpr double kQuietPoll = 0.05;
// Twenty checks with 19 pauses of 0.05 seconds between them make 0.95 seconds of waiting, the
// "within a second" of the note's warning.
constexpr int kRestoreChecks = 20;
constexpr double kRestorePoll = 0.05;

}  // namespace

std::optional<std::string> refusal(const std::string& action, BackgroundMode mode) {
  if (mode != BackgroundMode::strict) return std::nullopt;
  return "Refused: every focus-free route failed, and finishing would have to " + action +
         ", which takes the frontmost application and the real cursor away from you. background mode is \"strict\", "
         "so nothing was done. Either retry when you are not using the machine, call focus_window on the target "
         "first if you do want it brought forward, or set policy.background to \"prefer\" in ~/.nurlo/config.json "
         "(or QORVEL_BACKGROUND=prefer) to let fallbacks borrow focus and hand it straight back.";
}

std::optional<std::string> refusal(const std::string& action) {
  return refusal(action, activeConfig().policy.backgroundMode);
}

double secondsSinceUserInput(Platform& platform) {
  InputEvents& input = platform.input();
  // The smallest idle time over the five event types is the time since the latest of them: a key 4
  // seconds ago and a scroll 0.3 seconds ago give 0.3.
  double idle = input.secondsSinceLastEvent(UserEventType::keyDown);
  for (UserEventType type : {UserEventType::flagsChanged, UserEventType::leftMouseDown,
                             UserEventType::rightMouseDown, UserEventType::scrollWheel}) {
    idle = std::min(idle, input.secondsSinceLastEvent(type));
  }
  return idle;
}

double waitForAQuietMoment(Platform& platform, std::stop_token stop) {
  // Exactly 0 here, without touching the clock, is what makes the note leave out its sentence
  // about waiting.
  if (secondsSinceUserInput(platform) >= kQuietSeconds) return 0;
  Clock& clock = platform.clock();
  const auto start = clock.now();
  // The limit is tested before each pause, so the wait can run past 1.6 seconds by about one poll.
  while (clock.secondsSince(start) < kLongestQuietWait) {
    // A false answer from the sleep ends the wait early; the caller looks at the stop token itself
    // to learn whether it was stopped.
    if (!clock.sleepForSeconds(kQuietPoll, stop)) break;
    if (secondsSinceUserInput(platform) >= kQuietSeconds) break;
  }
  return clock.secondsSince(start);
}

Restoration restoreFrontmost(Platform& platform, const std::optional<RunningApplication>& previous) {
  if (!previous) return Unchanged{};
  Workspace& workspace = platform.workspace();
  auto still = workspace.runningApplication(previous->pid);
  // An application that has quit in the meantime cannot be brought forward, so no activation is
  // tried.
  if (!still || still->terminated) return Unchanged{};
  const std::string name = previous->localizedName.value_or("pid " + std::to_string(previous->pid));
  auto front = workspace.frontmostApplication();
  if (front && front->pid == previous->pid) return Unchanged{};
  // Activation is only a request here: the loop below asks who is frontmost until the change shows
  // or the checks run out.
  workspace.activate(previous->pid);
  for (int check = 0; check < kRestoreChecks; ++check) {
    front = workspace.frontmostApplication();
    if (front && front->pid == previous->pid) return PutBack{name};
    if (check + 1 < kRestoreChecks) platform.clock().sleepForSeconds(kRestorePoll);
  }
  return Declined{name};
}

std::string note(double waitedSeconds, const Restoration& restoration) {
  std::string text;
  if (waitedSeconds > 0) {
    // Cut to whole milliseconds, not rounded: 0.3507 seconds reads as 350ms.
    text += " Waited " + std::to_string(static_cast<int64_t>(std::trunc(waitedSeconds * 1000))) +
            "ms for a gap in your own typing first.";
  }
  if (const auto* back = std::get_if<PutBack>(&restoration)) {
    text += " " + back->name + " was frontmost before and has been put back.";
  } else if (const auto* declined = std::get_if<Declined>(&restoration)) {
    text += " WARNING: " + declined->name +
            " was frontmost before and macOS declined to hand focus back within a second, so the target app may "
            "still be in front of you.";
  } else {
    text += " Focus did not have to change.";
  }
  return text;
}

BorrowedInput borrowingRealInput(Platform& platform, const std::function<void()>& body, std::stop_token stop) {
  // Both are read before the fallback runs, as it may change them. With no pointer location there
  // is nothing to warp back to.
  const auto previous = platform.workspace().frontmostApplication();
  const auto pointer = platform.input().pointerLocation();
  const double waited = waitForAQuietMoment(platform, stop);
  // A stop during the wait means the user's input is not to be taken at all.
  const bool run = !stop.stop_requested();
  if (run) body();
  if (pointer) platform.input().warpPointer(*pointer);
  return {run, note(waited, restoreFrontmost(platform, previous))};
}

}  // namespace nurlo::FocusCustody
