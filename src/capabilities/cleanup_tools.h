// The two disk cleanup tools: cleanup_preview shows a fresh plan and changes
// nothing; cleanup_apply scans again, asks the user once for exactly that
// plan (never a grant) and clears only what was approved.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

class Clock;

// Scans on the platform's clock unless given one.
ToolText cleanupPreview(const std::optional<std::string>& categories);
ToolText cleanupPreview(const std::optional<std::string>& categories, Clock& clock);

// Blocks until the user answers (or the question expires, or `stop` is
// requested). The question names the calling session's client; without a
// session, the process's current one.
ToolText cleanupApply(const std::optional<std::string>& categories,
                      const std::optional<std::string>& sessionID = std::nullopt, std::stop_token stop = {});
ToolText cleanupApply(const std::optional<std::string>& categories, Clock& clock,
                      const std::optional<std::string>& sessionID = std::nullopt, std::stop_token stop = {});

}  // namespace nurlo
