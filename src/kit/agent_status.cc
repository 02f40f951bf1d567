/*
 * Describes each agent status in one constant table: its raw text, its label, its symbol name and
 * whether it is live. The accessors index the table by enumerator, and parsing searches it by raw
 * text.
 */
#include "kit/agent_status.h"

namespace nurlo::kit {
namespace {

struct Row {
  AgentStatus status;
  std::string_view raw;
  std::string_view label;
  std::string_view symbol;
  // True for acting, waiting and verifying only; observing and confirmationRequired are not live.
  bool live;
};

// The row order must equal the enum's declaration order, because row() indexes without checking
// the status field. Insert a new status at the same position in both.
constexpr Row kRows[] = {
    {AgentStatus::offline, "offline", "Not running", "xmark.circle", false},
    {AgentStatus::ready, "ready", "Ready", "checkmark.circle", false},
    {AgentStatus::observing, "observing", "Observing", "eye", false},
    {AgentStatus::acting, "acting", "Acting", "cursorarrow.rays", true},
    {AgentStatus::waiting, "waiting", "Waiting", "clock", true},
    {AgentStatus::paused, "paused", "Paused", "pause.circle", false},
    {AgentStatus::confirmationRequired, "confirmationRequired", "Needs you", "exclamationmark.triangle", false},
    {AgentStatus::blocked, "blocked", "Blocked", "lock.slash", false},
    {AgentStatus::verifying, "verifying", "Verifying", "arrow.triangle.2.circlepath", true},
    {AgentStatus::failed, "failed", "Failed", "exclamationmark.triangle", false},
    {AgentStatus::emergencyStopped, "emergencyStopped", "Stopped", "stop.fill", false},
};

const Row& row(AgentStatus status) { return kRows[static_cast<size_t>(status)]; }

}  // namespace

std::string_view toString(AgentStatus status) { return row(status).raw; }

// Compares with the raw text, case-sensitively: "paused" parses, while the label "Paused" gives
// nullopt.
std::optional<AgentStatus> agentStatusFrom(std::string_view text) {
  for (const Row& candidate : kRows)
    if (candidate.raw == text) return candidate.status;
  return std::nullopt;
}

std::string_view label(AgentStatus status) { return row(status).label; }
std::string_view symbolName(AgentStatus status) { return row(status).symbol; }
bool isLive(AgentStatus status) { return row(status).live; }

// Returns a reference to a list built on the first call and kept for the life of the process, so
// callers need not copy it.
const std::vector<AgentStatus>& agentStatuses() {
  static const std::vector<AgentStatus> all = [] {
    std::vector<AgentStatus> list;
    for (const Row& candidate : kRows) list.push_back(candidate.status);
    return list;
  }();
  return all;
}

}  // namespace nurlo::kit
