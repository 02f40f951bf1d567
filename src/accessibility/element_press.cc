/*
 * Presses a registered element by up to three routes, each more intrusive than the last, and words
 * the result for the agent. pressElement resolves the id, records the window's state and tries
 * AXPress; escalate then posts a click to the owning process and finally borrows the real cursor.
 * After a route, the window is compared with the state recorded before the first one, and a seen
 * change ends the sequence. Without such a baseline no comparison is possible, so the sequence
 * ends after the first route that could be carried out. A stop request is checked before a
 * comparison is believed.
 */
#include "accessibility/element_press.h"

#include <optional>
#include <string>
#include <variant>

#include "accessibility/ax_attributes.h"
#include "accessibility/element_recovery.h"
#include "accessibility/element_registry.h"
#include "accessibility/verified_scroll.h"
#include "accessibility/window_snapshot.h"
#include "cursor/agent_cursor.h"
#include "cursor/caption_text.h"
#include "input/focus_custody.h"
#include "input/pointer_input.h"
#include "platform/platform.h"
#include "security/stopped_call_text.h"

namespace nurlo {
namespace {

// Gives the activated application a moment to come to the front, so the real click lands on its
// window and not on whatever covered it.
constexpr double kActivationSettle = 0.060;
const std::string kHint = "inspect_window or find_element";

// The live element behind the id, re-found from its selector when the id
// went stale.
std::optional<AXElement> liveOrRecovered(int64_t id) {
  ElementRegistry& registry = ElementRegistry::shared();
  auto lookup = registry.lookUp(id);
  if (const auto* live = std::get_if<ElementRegistry::Live>(&lookup)) return live->element;
  // An unknown id was never registered and has no selector to search with, so recovery is for
  // stale ids only.
  if (!std::holds_alternative<ElementRegistry::Stale>(lookup)) return std::nullopt;
  auto selector = registry.selector(id);
  if (!selector) return std::nullopt;
  // False rules out the front-window fallback: a press must not land on a window that merely
  // belongs to the same application.
  auto recovered = ElementRecovery::recover(*selector, false);
  if (!recovered) return std::nullopt;
  // Recovery returns an id, not an element, and the element may vanish again in the meantime, so
  // it goes through the same live check.
  auto again = registry.lookUp(*recovered);
  if (const auto* live = std::get_if<ElementRegistry::Live>(&again)) return live->element;
  return std::nullopt;
}

// Carries what escalate needs from the first attempt. The id is the one the caller gave, even when
// the element was recovered under another, and reason explains in the message why AXPress was not
// enough.
struct Press {
  int64_t id;
  AXElement element;
  Point centre;
  std::optional<Baseline> target;  // what the press is verified against
  std::string reason;
  std::stop_token stop;

  // False can mean no change, no target or a wait cut short by a stop, so callers check target and
  // stop before reading it as a press without effect.
  bool changed() const { return target && awaitWindowChange(target->window, target->snapshot, stop); }
};

// A stopped change poll has not seen the window settle, so it proves nothing
// either way.
ActionOutcome stopped(int64_t id) {
  const std::string element = std::to_string(id);
  return {
      stoppedCallText("The emergency stop ended the press of element " + element + " before its effect was checked.",
                      "The press of element " + element + " was cancelled before its effect was checked."),
      false, ToolOutcome::failed};
}

// Runs the posted click first and the real cursor second. Every message opens with the fallback
// text or names the reason, so the agent learns which route acted.
ActionOutcome escalate(const Press& press) {
  Platform& desktop = platform();
  const std::string id = std::to_string(press.id);
  const std::string where = pointText(press.centre);
  const std::string fallback = "fallback_used: true \u2014 " + press.reason;
  // Without a process id there is nowhere to post the click, and control falls through to the real
  // cursor.
  if (auto pid = desktop.accessibility().processId(press.element)) {
    const std::string owner = std::to_string(*pid);
    showMarker(press.centre, MarkerKind::click);
    PointerInput::click(desktop, press.centre, "left", 1, *pid, press.stop);
    // With nothing to compare against, a posted click that worked looks the same as one that was
    // ignored. Going on to the real cursor could press the element twice, so the sequence ends
    // here.
    if (!press.target) {
      return {fallback + "; posted a click at " + where + " directly to pid " + owner +
                  ". The effect was NOT verified, so confirm with diff_window. Real cursor was not moved.",
              true};
    }
    const bool changed = press.changed();
    // The stop is tested before the result, because an interrupted wait reports no change and
    // would otherwise lead on to the real click.
    if (press.stop.stop_requested()) return stopped(press.id);
    if (changed) {
      return {fallback + "; a click posted directly to pid " + owner + " at " + where +
                  " worked, and the window changed. Real cursor was not moved.",
              true};
    }
  }
  // Asked before the cursor is touched. Where focus custody refuses, the refusal text goes to the
  // agent and the window stays where it is.
  if (auto refusal = FocusCustody::refusal("bring that window forward and click it with the real cursor")) {
    return {fallback + ", and a click posted to its process changed nothing either. " + *refusal, true,
            ToolOutcome::refused};
  }
  auto borrowed = FocusCustody::borrowingRealInput(
      desktop,
      [&] {
        // The window is raised and made main before its application is activated, then the settle
        // time passes, and only then comes the click. The results of the first two calls are
        // dropped, since the comparison afterwards decides whether the press worked.
        if (press.target) {
          const AXElement& window = press.target->window;
          (void)desktop.accessibility().performAction(window, "AXRaise");
          (void)desktop.accessibility().setAttributeValue(window, "AXMain", AXValue(true));
          if (auto owner = desktop.accessibility().processId(window)) {
            desktop.workspace().activate(*owner);
            desktop.clock().sleepForSeconds(kActivationSettle, press.stop);
          }
        }
        showMarker(press.centre, MarkerKind::click);
        // No process id is passed here, unlike in the posted click above; this is the route that
        // uses the system cursor.
        PointerInput::click(desktop, press.centre, "left", 1, std::nullopt, press.stop);
      },
      press.stop);
  if (!borrowed.ran) {
    return {
        stoppedCallText("The emergency stop ended the press of element " + id + " before the real cursor was borrowed.",
                        "The press of element " + id + " was cancelled before the real cursor was borrowed."),
        false, ToolOutcome::failed};
  }
  // Reached only when the element had neither a process id nor a baseline, as a posted click
  // without a baseline has already returned.
  if (!press.target) {
    return {fallback + "; used a real system-cursor click at " + where + " and put the cursor back." + borrowed.note +
                " The effect was NOT verified, so confirm with diff_window.",
            true};
  }
  const bool changed = press.changed();
  if (press.stop.stop_requested()) return stopped(press.id);
  if (!changed) {
    return {"Element " + id + " did not respond to ANY press route: " + press.reason +
                ", a click posted to its process at " + where + ", and a real system-cursor click at " + where +
                " with its window frontmost all left the window's accessibility tree unchanged. Likely causes, in "
                "order: the element is disabled, the click is landing on something else (re-run find_element and "
                "check the coordinates), or its effect is real but invisible to the accessibility API.",
            true, ToolOutcome::failed};
  }
  return {fallback + ", and a click posted to its process did nothing either, so the window was brought forward and "
                     "clicked at " +
              where + " with the REAL system cursor, which worked. The cursor was put back." + borrowed.note +
              " This app ignores background input: expect to need focus for further actions on it.",
          true};
}

}  // namespace

// Decides between reporting the AXPress result and escalating. A press that fails outright
// escalates whatever the flag says; escalateWhenIgnored matters only for one that was accepted and
// changed nothing.
ActionOutcome pressElement(int64_t id, bool verify, bool escalateWhenIgnored, std::stop_token stop) {
  const std::string number = std::to_string(id);
  auto element = liveOrRecovered(id);
  if (!element) return {ElementRegistry::shared().explainMissing(id, kHint), false, ToolOutcome::failed};

  setStatus(statusPhrase("\U0001F446 Pressing", elementLabel(*element)));
  // Must be taken before the press, or the change it causes would already be part of the baseline
  // and go unnoticed.
  auto baseline = autoBaseline(*element);
  // An empty target means "do not verify" from here on, whether the caller asked for that or no
  // baseline could be made.
  std::optional<Baseline> target = verify ? baseline : std::nullopt;
  // Read ahead of the press, which may close the window or destroy the element and leave no
  // position for a fallback click.
  auto centre = axCentre(*element);

  auto pressed = platform().accessibility().performAction(*element, "AXPress");
  if (!pressed) {
    if (!centre)
      return {"Element " + number + " does not support AXPress and has no position/size to fall back on.", false,
              ToolOutcome::failed};
    return escalate({id, *element, *centre, target, "element " + number + " does not expose AXPress", stop});
  }
  if (centre) showMarker(*centre, MarkerKind::click);
  if (!target) {
    return {"Pressed element " + number + " via AXPress. The effect " +
                (verify ? "could not be verified, because this element reports no containing window"
                        : "was not verified, because verify was false") +
                " \u2014 confirm with diff_window if it matters. Real cursor was not moved.",
            false};
  }
  const bool changed = awaitWindowChange(target->window, target->snapshot, stop);
  if (stop.stop_requested()) return stopped(id);
  if (changed) {
    return {"Pressed element " + number +
                " via AXPress, and VERIFIED it: the window's accessibility tree changed. Real cursor was not moved.",
            false};
  }
  // A click needs a point to aim at, so an element without a centre ends in the failure message
  // below even when escalation was asked for.
  if (centre && escalateWhenIgnored)
    return escalate({id, *element, *centre, target, "AXPress was accepted but changed nothing", stop});
  return {"AXPress on element " + number +
              " was ACCEPTED but had NO observable effect \u2014 the window's accessibility tree is unchanged a moment "
              "later, so treat the press as failed. SwiftUI is the classic case: its system panes accept AXPress and "
              "ignore it. Call press_element again with escalate: true to follow up with a real click. It was not "
              "retried automatically, because a press whose effect is merely invisible to the accessibility API would "
              "then fire twice.",
          false, ToolOutcome::failed};

}

}  // namespace nurlo
