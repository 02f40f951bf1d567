/*
 * Sets an element's value by one of three routes and reports which one was used. The accessibility
 * write comes first; if it is not accepted, the value is typed into the owning process, or, when
 * that process is unknown, at the session's keyboard focus with the real cursor borrowed. Both
 * typing routes click, check focus and only then call typeOver, because its select-all and delete
 * would otherwise hit whatever else has focus. After a write, submitting goes through
 * submitElement; after typing, typeOver presses Return itself.
 */
#include "accessibility/element_value.h"

#include <optional>
#include <set>
#include <variant>

#include "accessibility/address_bar.h"
#include "accessibility/ax_attributes.h"
#include "accessibility/ax_element_reads.h"
#include "accessibility/element_registry.h"
#include "accessibility/window_snapshot.h"
#include "cursor/agent_cursor.h"
#include "cursor/caption_text.h"
#include "input/focus_custody.h"
#include "input/keyboard_input.h"
#include "input/pointer_input.h"
#include "platform/platform.h"
#include "security/stopped_call_text.h"

namespace nurlo {
namespace {

// Seconds between asking for keyboard focus and the click or Return that follows.
constexpr double kFocusSettle = 0.060;
// Seconds between the last typed character and Return.
constexpr double kBeforeReturn = 0.120;
constexpr double kCharDelay = 0.0012;

// Kept as three answers because callers treat them differently: differs is reported as a failure
// and blocks submitting, while unreadable is reported as unconfirmed and may still be submitted.
enum class ReadBack { agrees, differs, unreadable };

// A secure field does not show its value, so it cannot confirm one.
ReadBack readBack(const AXElement& element, const std::string& wanted) {
  AXElementReads reads(element);
  if (reads.isSecureField()) return ReadBack::unreadable;
  auto value = reads.valueString();
  if (!value) return ReadBack::unreadable;
  // The comparison is exact, so an application that turns "5" into "5.00" counts as differing.
  return *value == wanted ? ReadBack::agrees : ReadBack::differs;
}

// Pass the same pid that the typing will use, so that the check looks where the keys will go. No
// focused element counts as no focus.
bool hasFocus(const AXElement& element, std::optional<pid_t> pid) {
  auto focused = axFocusedElement(pid);
  return focused && *focused == element;
}

// Select-all, delete, the value, and Return when submitting: into the
// process, or at the session's keyboard focus when `pid` is none.
void typeOver(Platform& desktop, const std::string& value, bool submit, std::optional<pid_t> pid,
              std::stop_token stop) {
  (void)KeyboardInput::pressShortcut(desktop, {"cmd", "a"}, pid, 0, stop);
  (void)KeyboardInput::pressShortcut(desktop, {"delete"}, pid, 0, stop);
  KeyboardInput::typeText(desktop, value, pid, kCharDelay, stop);
  // The pause reports false when it is cut short by a stop, and then Return is not pressed: the
  // text may be there, but it is not submitted.
  if (submit && desktop.clock().sleepForSeconds(kBeforeReturn, stop))
    (void)KeyboardInput::pressShortcut(desktop, {"return"}, pid, 0, stop);
}

}  // namespace

// Either the role or the subrole is enough, so an element with a general role still qualifies
// through a more specific subrole. The set is built once, on the first call.
bool isTextEntry(const AXElement& element) {
  static const std::set<std::string, std::less<>> kTextEntry = {"AXTextField", "AXTextArea", "AXComboBox",
                                                                "AXSearchField", "AXSecureTextField"};
  AXElementReads reads(element);
  return kTextEntry.contains(reads.string("AXRole")) || kTextEntry.contains(reads.string("AXSubrole"));
}

std::string submitElement(const AXElement& element, SubmitStrategy strategy, std::stop_token stop) {
  Platform& desktop = platform();
  // AXConfirm is tried under both strategies. Accepted under standard it ends the submit here;
  // under addressBar, or when it is not accepted, Return has to follow.
  const bool confirmed = desktop.accessibility().performAction(element, "AXConfirm").has_value();
  if (confirmed && strategy == SubmitStrategy::standard) return "; confirmed via AXConfirm.";
  auto pid = desktop.accessibility().processId(element);
  // Return is posted to a process, so without a pid it cannot be sent. The two sentences keep an
  // accepted but unbacked AXConfirm apart from a value that was not submitted at all.
  if (!pid) {
    return confirmed ? "; AXConfirm was accepted but could not be backed up with a Return, because the owning process "
                       "is unknown."
                     : "; AXConfirm unsupported and the owning process is unknown, so the value was set but NOT "
                       "submitted.";
  }
  (void)desktop.accessibility().setAttributeValue(element, "AXFocused", AXValue(true));
  // Return goes to whatever has focus in the process, so the focus request gets a moment to take
  // effect first.
  desktop.clock().sleepForSeconds(kFocusSettle, stop);
  (void)KeyboardInput::pressShortcut(desktop, {"return"}, *pid, 0, stop);
  const std::string owner = std::to_string(*pid);
  return confirmed ? "; AXConfirm was accepted, and Return was posted to pid " + owner +
                         " as well, because address bars accept AXConfirm without acting on it."
                   : "; AXConfirm unsupported, so Return was posted directly to pid " + owner + ".";
}

// Looks the id up, tries the accessibility write, and falls through to typing only when that write
// is not accepted. Once a write is accepted, the read-back decides the result and no typing is
// attempted, even if the value differs. The second field of the outcome is true just where the
// click fallback was used.
ActionOutcome setElementValue(int64_t id, const std::string& value, bool submit, std::stop_token stop) {
  Platform& desktop = platform();
  ElementRegistry& registry = ElementRegistry::shared();
  const std::string number = std::to_string(id);
  auto lookup = registry.lookUp(id);
  const auto* live = std::get_if<ElementRegistry::Live>(&lookup);
  if (!live) return {registry.explainMissing(id, "inspect_window or find_element"), false, ToolOutcome::failed};
  const AXElement& element = live->element;

  setStatus(statusPhrase("\u270F\uFE0F Filling in", elementLabel(element)));
  (void)autoBaseline(element);
  // May be empty. The direct write works without a position and merely shows no marker; the typing
  // routes need a place to click and give up below.
  auto centre = axCentre(element);

  if (desktop.accessibility().setAttributeValue(element, "AXValue", AXValue(value))) {
    if (centre) showMarker(*centre, MarkerKind::click);
    // An application may accept the write and keep (or reshape) its own value.
    switch (readBack(element, value)) {
      // Submitting is skipped here, since it would send the application's value and not the one
      // asked for.
      case ReadBack::differs:
        return {"Element " + number +
                    " accepted the AXValue write, but its value reads back differently, so the value was NOT set" +
                    (submit ? " and nothing was submitted." : ".") + " Real cursor was not moved.",
                false, ToolOutcome::failed};
      // Secure fields end here, as readBack does not compare them. The write was accepted, so
      // submitting goes ahead and the text says the value is unconfirmed.
      case ReadBack::unreadable: {
        std::string text = "Wrote the value of element " + number +
                           " via the Accessibility API, but it could not be read back, so it is not confirmed";
        // submitElement's fragment starts with "; " and brings its own full stop; without a submit
        // the sentence is closed by the plain ".".
        text += submit ? submitElement(element, isAddressBar(element) ? SubmitStrategy::addressBar : SubmitStrategy::standard, stop)
                       : ".";
        return {text + " Real cursor was not moved.", false};
      }
      case ReadBack::agrees: break;
    }
    std::string text = "Set value on element " + number + " via the Accessibility API";
    text += submit ? submitElement(element, isAddressBar(element) ? SubmitStrategy::addressBar : SubmitStrategy::standard, stop)
                   : ".";
    return {text + " Real cursor was not moved.", false};
  }

  if (!centre)
    return {"Element " + number + " does not support AXSetValue and has no position/size to fall back on.", false,
            ToolOutcome::failed};
  // Select-all and delete on anything but a text entry (a list, a table)
  // would destroy what the user has there.
  if (!isTextEntry(element)) {
    // Refused and not failed: the element could be clicked, but the typing was withheld on
    // purpose.
    return {"Element " + number +
                " does not expose AXSetValue, and it is not a text field, text area, combo box or search field, so "
                "its value was NOT set: typing over it after select-all and delete could destroy its contents.",
            false, ToolOutcome::refused};
  }

  // With a known owner, the click and keys are posted to that process and the real cursor stays
  // where it is.
  if (auto pid = desktop.accessibility().processId(element)) {
    const std::string owner = std::to_string(*pid);
    (void)desktop.accessibility().setAttributeValue(element, "AXFocused", AXValue(true));
    desktop.clock().sleepForSeconds(kFocusSettle, stop);
    showMarker(*centre, MarkerKind::click);
    PointerInput::click(desktop, *centre, "left", 1, *pid, stop);
    // The focus request and the click may both be ignored, so focus is checked again before any
    // key is sent. If it is elsewhere, select-all and delete would clear another field of the same
    // process.
    if (!hasFocus(element, *pid)) {
      return {"fallback_used: true \u2014 element " + number + " does not expose AXSetValue; a click into it was posted "
                  "to pid " + owner + ", but keyboard focus did not land in it, so nothing was typed and the value was "
                  "NOT set. Real cursor was not moved.",
              true, ToolOutcome::failed};
    }
    typeOver(desktop, value, submit, *pid, stop);
    return {"fallback_used: true \u2014 element " + number +
                " does not expose AXSetValue; clicked into it and typed the value directly in pid " + owner +
                (submit ? ", then pressed Return" : "") + ". Real cursor was not moved.",
            true};
  }

  // Without a pid the keys would go to the whole session, so custody is asked first. A refusal
  // returns before any click, hence "fallback_used: false".
  if (auto refusal = FocusCustody::refusal("type into that field with the global keyboard")) {
    return {"fallback_used: false \u2014 element " + number +
                " does not expose AXSetValue and its owning process could not be resolved. " + *refusal,
            false, ToolOutcome::refused};
  }
  // Set inside the borrowed section and read after it. It also stays false when the section did
  // not run, so borrowed.ran has to be tested first to tell a cancelled call from a missed focus.
  bool focused = false;
  auto borrowed = FocusCustody::borrowingRealInput(
      desktop,
      [&] {
        showMarker(*centre, MarkerKind::click);
        PointerInput::click(desktop, *centre, "left", 1, std::nullopt, stop);
        // No pid here: the keys will go to the session's focus, so that is the focus to check.
        focused = hasFocus(element, std::nullopt);
        if (focused) typeOver(desktop, value, submit, std::nullopt, stop);
      },
      stop);
  if (!borrowed.ran) {
    return {stoppedCallText(
                "The emergency stop ended set_value on element " + number + " before the real cursor was borrowed.",
                "Setting the value of element " + number + " was cancelled before the real cursor was borrowed."),
            false, ToolOutcome::failed};
  }
  // The click did happen, so the outcome counts as a fallback even though nothing was typed.
  // borrowed.note is added to this sentence and to the success one.
  if (!focused) {
    return {"fallback_used: true \u2014 element " + number +
                " does not expose AXSetValue; clicked into it with the real cursor, but keyboard focus did not land in "
                "it, so nothing was typed and the value was NOT set. The cursor was restored." +
                borrowed.note,
            true, ToolOutcome::failed};
  }

  return {"fallback_used: true \u2014 element " + number + " does not expose AXSetValue; clicked into it and typed the value" +
              (submit ? " and pressed Return" : "") + ", then restored the cursor." + borrowed.note,
          true};
}

}  // namespace nurlo
