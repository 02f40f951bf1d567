// How the gateway condenses a call's outcome text for its audit record: the
// result summary and whether the tool saw its effect verified.
#pragma once

#include <optional>
#include <string>

namespace nurlo::AuditSummary {

// "[redacted N chars]" for a sensitive call; otherwise the first 400
// characters and "…" for a longer text, or the text with line feeds as blanks.
std::string result(const std::string& text, bool sensitive);

// "verified" when the tool saw the window change, "failed" when its text says
// the effect could not be confirmed or did not happen, else none.
std::optional<std::string> verification(const std::string& text);

}  // namespace nurlo::AuditSummary
