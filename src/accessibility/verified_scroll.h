// A scroll aimed at a point of one application: posted to its process first,
// checked against its window, and only when that changed nothing, a wheel
// gesture at the real cursor under focus custody (refused in strict mode).
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>

#include "accessibility/action_outcome.h"
#include "platform/ax_element.h"
#include "platform/platform.h"

namespace nurlo {

// The window the scroll should change and how to tell whether it did (the
// change poll against the baseline taken before the scroll).
struct ScrollVerification {
  AXElement window;
  std::function<bool()> windowChanged;
};

using ScrollOutcome = ActionOutcome;

// "(x, y)", each coordinate truncated toward zero.
std::string pointText(Point point);

// `window` is where the point lies, when known; `verification` what checks
// it (absent: the effect cannot be verified).
ScrollOutcome performVerifiedScroll(Platform& platform, double dx, double dy, Point at, std::optional<pid_t> pid,
                                    const std::optional<AXElement>& window,
                                    const std::optional<ScrollVerification>& verification, std::stop_token stop);

}  // namespace nurlo
