// Focus custody: the discipline around the few fallbacks that can only finish
// by taking the user's real pointer and keyboard. Under the background mode
// "strict" they are refused; under "prefer" they wait for a gap in the user's
// own typing and clicking, run, put the pointer back, hand the frontmost
// position back to the application that had it, and say so in a note.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "input/background_mode.h"
#include "platform/platform.h"

namespace nurlo::FocusCustody {

// The refusal text for a fallback described by `action` ("type into that
// field with the global keyboard", ...) when the mode is strict; none under
// prefer. The one-argument form reads the active configuration's mode.
std::optional<std::string> refusal(const std::string& action, BackgroundMode mode);
std::optional<std::string> refusal(const std::string& action);

// Seconds since the user's last key, modifier, button or scroll event.
// Pointer movement alone does not count.
double secondsSinceUserInput(Platform& platform);

// Waits (up to about 1.6 s) until the user has been idle 0.9 s; answers the
// seconds waited, 0 when they already were.
double waitForAQuietMoment(Platform& platform, std::stop_token stop = {});

struct PutBack {
  std::string name;
};
struct Declined {
  std::string name;
};
struct Unchanged {};
using Restoration = std::variant<PutBack, Declined, Unchanged>;

// Gives the frontmost position back to `previous`, checking for about a second.
Restoration restoreFrontmost(Platform& platform, const std::optional<RunningApplication>& previous);

// The note a borrowed fallback appends after its own sentence; each piece
// begins with a blank.
std::string note(double waitedSeconds, const Restoration& restoration);

struct BorrowedInput {
  bool ran = false;  // false when stopped before the fallback could run
  std::string note;
};

// Runs the fallback under custody and answers its note.
BorrowedInput borrowingRealInput(Platform& platform, const std::function<void()>& body, std::stop_token stop = {});

}  // namespace nurlo::FocusCustody
