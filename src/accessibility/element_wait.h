// The body of wait_for_element: element search repeated until something
// matches, the time runs out, or the call is cancelled.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "accessibility/element_search.h"
#include "support/tool_text.h"

namespace nurlo {

struct ElementWait {
  std::optional<int64_t> windowId;  // none: the frontmost application's focused window
  ElementQuery query;
  double timeoutSeconds = 10;  // as the caller bounded it
};

// "Found after …s:" and the matches, "Timed out after …", or "Waiting was
// cancelled." when the emergency stop is on or `stop` is requested.
ToolText waitForElement(const ElementWait& wait, std::stop_token stop);

}  // namespace nurlo
