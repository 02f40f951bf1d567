/*
 * Maps activity kinds to their stored text, label and symbol name through one constant table.
 * Lookups by kind index the table directly, while parsing text scans it, so a new kind needs just
 * an enumerator and a row in the matching place.
 */
#include "kit/activity_kind.h"

namespace nurlo::kit {
namespace {

struct Row {
  ActivityKind kind;
  std::string_view raw;
  std::string_view label;
  std::string_view symbol;
};

// Rows must follow the enum's declaration order, since row() uses the enumerator's value as the
// index; a swapped pair would give both kinds the wrong texts.
constexpr Row kRows[] = {
    {ActivityKind::observation, "observation", "Observation", "eye"},
    {ActivityKind::semanticAction, "semanticAction", "Action", "cursorarrow.rays"},
    {ActivityKind::coordinateFallback, "coordinateFallback", "Fallback", "cursorarrow.motionlines"},
    {ActivityKind::fileOperation, "fileOperation", "File", "folder"},
    {ActivityKind::shellCommand, "shellCommand", "Shell", "terminal"},
    {ActivityKind::userConfirmation, "userConfirmation", "You allowed", "person.crop.circle.badge.checkmark"},
    {ActivityKind::policyDenial, "policyDenial", "Blocked", "lock.slash"},
    {ActivityKind::verification, "verification", "Verified", "checkmark.circle"},
    {ActivityKind::error, "error", "Error", "exclamationmark.triangle"},
};

const Row& row(ActivityKind kind) { return kRows[static_cast<size_t>(kind)]; }

}  // namespace

std::string_view toString(ActivityKind kind) { return row(kind).raw; }

// Matches the raw text exactly, including case, and never the label: "fileOperation" parses,
// "File" gives nullopt.
std::optional<ActivityKind> activityKindFrom(std::string_view text) {
  for (const Row& candidate : kRows)
    if (candidate.raw == text) return candidate.kind;
  return std::nullopt;
}

std::string_view label(ActivityKind kind) { return row(kind).label; }
std::string_view symbolName(ActivityKind kind) { return row(kind).symbol; }

const std::vector<ActivityKind>& activityKinds() {
  // Built once from the table, so the list follows its order.
  static const std::vector<ActivityKind> all = [] {
    std::vector<ActivityKind> list;
    for (const Row& candidate : kRows) list.push_back(candidate.kind);
    return list;
  }();
  return all;
}

}  // namespace nurlo::kit
