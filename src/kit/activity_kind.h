// The kind of one audited action on the activity timeline.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace nurlo::kit {

enum class ActivityKind {
  observation,
  semanticAction,
  coordinateFallback,
  fileOperation,
  shellCommand,
  userConfirmation,
  policyDenial,
  verification,
  error,
};

std::string_view toString(ActivityKind kind);
std::optional<ActivityKind> activityKindFrom(std::string_view text);
std::string_view label(ActivityKind kind);
std::string_view symbolName(ActivityKind kind);
const std::vector<ActivityKind>& activityKinds();

}  // namespace nurlo::kit
