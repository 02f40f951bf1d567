// The two disk cleanup tools: cleanup_preview shows a fresh plan and changes
// nothing; cleanup_apply scans again, asks the user once for exactly that
// plan (never a grant) and clears only what was approved.
#pragma once

#include <optional>
#include <string>

namespace nurlo {

class Clock;

// Scans on the platform's clock unless given one.
std::string cleanupPreview(const std::optional<std::string>& categories);
std::string cleanupPreview(const std::optional<std::string>& categories, Clock& clock);

// Blocks until the user answers (or the question expires).
std::string cleanupApply(const std::optional<std::string>& categories);
std::string cleanupApply(const std::optional<std::string>& categories, Clock& clock);

}  // namespace nurlo
