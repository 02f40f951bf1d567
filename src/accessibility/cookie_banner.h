// After a confirmed navigation, a consent banner often covers the page and
// swallows the agent's next clicks. When the user lets it, this finds the
// button that accepts all cookies and presses it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/ax_element.h"

namespace nurlo::CookieBanner {

// What a press of a registered element reported.
struct PressOutcome {
  std::string message;
  bool fallbackUsed = false;  // it took a click posted to the process, or a real one
  bool realCursor = false;    // it took the user's real pointer
  bool failed = false;        // it pressed nothing: refused, stopped, or no route changed anything

};
using Press = std::function<PressOutcome(int64_t elementId, std::stop_token stop)>;

// The note for the agent, and whether the press borrowed the real pointer.
struct Acceptance {
  std::string note;  // "Auto-accepted cookies (<label>)."
  bool realCursor = false;
};

// How strongly a button's label says "accept all cookies": 1000 down to 992
// for the phrases in their order, 1 for a bare "accept" or "agree", 0 for
// everything else. A refusal or negation, and a label longer than a button's
// short text, always score 0.
int score(std::string_view label);

// None at once when the preference is off. Otherwise up to five walks of the
// window, 0.4 s apart, each pressing the best candidate it found; the note
// once a press worked, none when none did.
std::optional<Acceptance> maybeAcceptCookieBanner(const AXElement& window, std::stop_token stop = {});
std::optional<Acceptance> maybeAcceptCookieBanner(const AXElement& window, const Press& press, std::stop_token stop);

// press_element's verified press with escalation, read for what it did.
PressOutcome verifiedPress(int64_t elementId, std::stop_token stop);

}  // namespace nurlo::CookieBanner
