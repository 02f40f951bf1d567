// One tool call on the activity timeline.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/activity_kind.h"
#include "kit/risk_level.h"
#include "kit/uuid.h"

namespace nurlo::kit {

struct ActivityEntry {
  // Withdrawn: its question was taken back, unanswered, because the client
  // that asked had gone or cancelled the call; nobody chose that, so it is
  // not shown as blocked. Stopped: the server, or its own client, stopped it
  // where it had got to (a Type halfway through its text); the tool did not
  // fail. Not run: it never began, and nothing was asked or done (refused
  // busy, its client gone or its session ended before it began, cancelled
  // by its client before it began, its question never put).
  enum class Result { done, allowed, blocked, failed, withdrawn, stopped, notRun };

  Uuid id;
  std::chrono::system_clock::time_point at;
  ActivityKind kind = ActivityKind::semanticAction;
  std::string tool;
  std::string summary;
  std::optional<std::string> app;
  std::string client;
  RiskLevel risk = RiskLevel::low;
  Result result = Result::done;
  bool usedCoordinateFallback = false;
  std::optional<std::string> verification;
  std::optional<std::string> policyExplanation;
  // Rows of the detail view in display order; labels may repeat, and the
  // order takes part in equality.
  std::vector<std::pair<std::string, std::string>> details;
  std::optional<std::string> captureId;

  bool operator==(const ActivityEntry&) const = default;
};

}  // namespace nurlo::kit
