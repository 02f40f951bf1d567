#include "gateway/audit_summary.h"

#include <algorithm>
#include <string_view>

#include "support/graphemes.h"

namespace nurlo::AuditSummary {

namespace {

constexpr size_t kResultLimit = 400;

// What the element actions, scrolling, focusing and navigation actually say
// when an effect was not seen (case as they write it).
constexpr std::string_view kFailurePhrases[] = {
    "could not verify",
    "Could not verify",
    "could not be verified",
    "was NOT verified",
    "had NO observable effect",
    "did not respond to ANY press route",
    "accessibility tree is still unchanged",
    "did NOT become frontmost",
    "the address bar still reads",
    "the value was NOT set",
};

}  // namespace

std::string result(const std::string& text, bool sensitive) {
  if (sensitive) return "[redacted " + std::to_string(Graphemes::count(text)) + " chars]";
  // No text has more characters than bytes: most are too short to count.
  if (text.size() > kResultLimit && Graphemes::count(text) > kResultLimit) return Graphemes::prefix(text, kResultLimit) + "…";
  std::string flat = text;
  std::ranges::replace(flat, '\n', ' ');
  return flat;
}

std::optional<std::string> verification(const std::string& text) {
  if (text.find("VERIFIED") != std::string::npos) return "verified";
  for (std::string_view phrase : kFailurePhrases) {
    if (text.find(phrase) != std::string::npos) return "failed";
  }
  return std::nullopt;
}

}  // namespace nurlo::AuditSummary
