// What an element action answers: the sentence the client reads (which the
// gateway also reads for its audit), whether a fallback route ran, and
// whether the action did what was asked.
#pragma once

#include <string>

#include "support/tool_text.h"

namespace nurlo {

struct ActionOutcome {
  std::string message;
  bool fallbackUsed = false;
  ToolOutcome outcome = ToolOutcome::succeeded;

  bool operator==(const ActionOutcome&) const = default;
};

}  // namespace nurlo
