/*
 * Turns an element id into a scroll at the element's centre. The id is resolved through the shared
 * registry, and a live element must report a position and size before anything is scrolled. The
 * window's baseline is taken ahead of the scroll, because the verification callback waits for a
 * change measured against it.
 */
#include "accessibility/element_scroll.h"

#include <optional>
#include <string>
#include <variant>

#include "accessibility/ax_attributes.h"
#include "accessibility/element_registry.h"
#include "accessibility/verified_scroll.h"
#include "accessibility/window_snapshot.h"
#include "cursor/agent_cursor.h"
#include "platform/platform.h"
#include "support/number_text.h"

namespace nurlo {

ActionOutcome scrollElement(int64_t id, double dx, double dy, std::stop_token stop) {
  Platform& desktop = platform();
  ElementRegistry& registry = ElementRegistry::shared();
  const std::string number = std::to_string(id);
  auto lookup = registry.lookUp(id);
  const auto* live = std::get_if<ElementRegistry::Live>(&lookup);
  if (!live) return {registry.explainMissing(id, "inspect_window or find_element"), false, ToolOutcome::failed};
  auto centre = axCentre(live->element);
  if (!centre) {
    return {"Element " + number + " is live but reports no position/size, so there is nowhere to aim a scroll.", false,
            ToolOutcome::failed};
  }


  showMarker(*centre, MarkerKind::move);
  auto baseline = autoBaseline(live->element);
  std::optional<pid_t> pid;
  if (auto owner = desktop.accessibility().processId(live->element)) pid = *owner;
  std::optional<AXElement> window;
  std::optional<ScrollVerification> verification;
  // With no baseline, window and verification both stay empty and the scroll still goes ahead
  // without a change check.
  if (baseline) {
    window = baseline->window;
    // The callback holds its own baseline and stop token, so it does not depend on this function's
    // locals.
    verification = ScrollVerification{baseline->window, [baseline = *baseline, stop] {
                                        return awaitWindowChange(baseline.window, baseline.snapshot, stop);
                                      }};
  }
  ActionOutcome outcome = performVerifiedScroll(desktop, dx, dy, *centre, pid, window, verification, stop);
  // The prefix goes on whatever the scroll reported, success or not; the outcome's other fields
  // pass through unchanged.
  outcome.message = "Scrolled element " + number + " (dx=" + NumberText::decimal(dx) + ", dy=" + NumberText::decimal(dy) +
                    "); " + outcome.message;
  return outcome;
}

}  // namespace nurlo
