/*
 * Runs the disk cleanup as a conversation: scan, show, ask, then delete. The preview stops after
 * rendering a scan. The apply call makes its own scan, renders it once, puts that text to the user
 * as a question and blocks for the answer. The plan that was shown is the very object later
 * applied, with no second scan in between. Each path that deletes nothing is marked as unchanged
 * for the audit.
 */
#include "capabilities/cleanup_tools.h"

#include <chrono>

#include "capabilities/disk_cleanup.h"
#include "confirmation/confirmation_service.h"
#include "cursor/agent_cursor.h"
#include "platform/platform.h"
#include "security/mcp_tool_error.h"
#include "security/sha256_hex.h"
#include "session/session_manager.h"
#include "support/byte_count_text.h"

namespace nurlo {

namespace {

using Code = MCPToolError::Code;

// Added to the time the question is built to give its expiry.
constexpr auto kQuestionLife = std::chrono::seconds(180);

// The one place the cleanup hands its captions to the agent cursor.
void showCursorCaption(const std::string& caption) { setStatus(caption); }

ConfirmationRequest question(const CleanupPlan& plan, const std::string& preview,
                             const std::optional<std::string>& sessionID) {
  // The calling client's own session: over HTTP the process's current one
  // is another's.
  auto& sessions = SessionManager::shared();
  // The snapshot is a copy to read the id and client name from, so later lines need no further
  // access to the session manager.
  const MCPSession session = sessions.snapshot(sessions.session(sessionID));
  int64_t total = 0;
  bool reversible = true;
  std::string titles;
  for (const auto& row : plan.categories) {
    total += row.bytes;
    // One irreversible row makes the whole plan irreversible: Homebrew cache plus Trash gives
    // false. The Trash is tested by kind as well, so its answer does not hang on the row's flag
    // alone.
    reversible = reversible && row.regenerable && row.kind != CleanupCategory::Kind::emptyTrash;
    titles += (titles.empty() ? "" : ", ") + row.title;
  }
  ConfirmationRequest request;
  request.id = newUUID();
  request.sessionID = session.id;
  request.client = session.clientName;
  request.tool = "cleanup_apply";
  const size_t count = plan.categories.size();
  // Reads "1 location" for one row and "3 locations" for three.
  request.target = "This Mac · " + std::to_string(count) + (count == 1 ? " location" : " locations");
  request.effect = "Clean " + titles;
  request.risk = RiskLevel::destructive;
  request.reversible = reversible;
  request.preview = preview;
  // A new token for each question and no grant allowed: an earlier approval must not cover a later
  // plan, which may list other rows.
  request.grantToken = "once:" + newUUID();
  // Hashes the exact text the user sees, so a plan with another path, size or row gets another
  // fingerprint.
  request.fingerprint = sha256Hex(preview);
  request.grantable = false;
  request.expiresAt = std::chrono::system_clock::now() + kQuestionLife;
  // The same sum of row sizes that the rendered plan states, so title and preview agree.
  request.title = "Free " + ByteCountText::file(total) + " on this Mac?";
  request.why =
      "A scan already ran. Allow once applies only the list above. Deny leaves the disk unchanged. This cannot be "
      "granted for the session or permanently — each cleanup asks again.";
  // A plan with the Trash in it asks for the stronger gesture, and one made only of rebuildable
  // caches does not.
  request.requiresHold = !reversible;
  request.isCode = false;
  return request;
}

// A cleanup that deleted nothing: the audit keeps no record of it as an act.
ToolText notApplied(MCPToolError why) { return ToolText::refused(why.humanMessage()).unchanged(); }

// What the plan's question answered comes to.
ToolText answer(const ConfirmationService::Outcome& outcome, const CleanupPlan& plan, Clock& clock) {
  // Tested before the choice, so even an approval deletes nothing once the client that asked is
  // gone.
  if (outcome.askerGone) {
    return notApplied({Code::withdrawn,
                       "the client that asked has gone (its connection closed or its session ended), so the cleanup "
                       "plan was not applied. Nothing was changed.",
                       {}});
  }
  switch (outcome.choice) {
    // All three approvals do the same thing: this plan is applied once, and nothing is stored for
    // later calls.
    case ConfirmationChoice::allowOnce:
    case ConfirmationChoice::allowSession:
    case ConfirmationChoice::persist:
      showCursorCaption("🧹 Cleaning this Mac");
      return DiskCleanup::apply(plan, clock);
    case ConfirmationChoice::deny:
      // A denial may come from the confirmation mode and not from a person. The reply and its code
      // keep the two apart, so the client does not take a setting for the user's decision.
      if (auto byMode = ConfirmationService::deniedByMode("the cleanup plan")) {
        return notApplied({Code::policyDenied, "Nothing was changed. " + *byMode, {}});
      }
      return notApplied({Code::userRejected, "The plan was not applied. Nothing was changed.", {}});
    case ConfirmationChoice::expired:
      return notApplied({Code::timeout,
                         "The confirmation timed out. Nothing was changed." + ConfirmationService::noApplicationNote(),
                         {}});
    case ConfirmationChoice::emergencyStop:
      return notApplied({Code::emergencyStop,
                         outcome.stopFoundOn ? "Emergency stop while the question waited, with the keyboard shortcut "
                                               "or from the Nurlo app. Nothing was changed."
                                             : "Emergency stop from the confirmation dialog. Nothing was changed.",
                         {}});
  }
  // Reached when the choice matches no case above. The fallback counts as a refusal, so an unknown
  // answer never deletes.
  return notApplied({Code::userRejected, "The plan was not applied. Nothing was changed.", {}});
}

}  // namespace

ToolText cleanupPreview(const std::optional<std::string>& categories) {
  return cleanupPreview(categories, platform().clock());
}

ToolText cleanupPreview(const std::optional<std::string>& categories, Clock& clock) {
  // Absent or blank categories scan everything in the catalogue.
  CleanupPlan plan = DiskCleanup::scan(DiskCleanup::parseCategories(categories), clock);
  return DiskCleanup::render(plan,
                             "Scan only. Nothing has been deleted. Call cleanup_apply to ask in the Nurlo app, then "
                             "apply this kind of plan.");
}

ToolText cleanupApply(const std::optional<std::string>& categories, const std::optional<std::string>& sessionID,
                      std::stop_token stop) {
  return cleanupApply(categories, platform().clock(), sessionID, stop);
}

ToolText cleanupApply(const std::optional<std::string>& categories, Clock& clock,
                      const std::optional<std::string>& sessionID, std::stop_token stop) {
  showCursorCaption("🧹 Scanning this Mac");
  CleanupPlan plan = DiskCleanup::scan(DiskCleanup::parseCategories(categories), clock);
  // With nothing to reclaim there is nothing to approve, so the call ends here, even when nobody
  // could be asked.
  if (plan.categories.empty()) {
    return ToolText(DiskCleanup::render(plan, "Scan finished. Nothing obvious to reclaim.")).unchanged();
  }
  // Rendered once and used for both the question's preview and its fingerprint. Rendering it
  // separately for each would risk the two drifting apart.
  std::string preview = DiskCleanup::render(plan, "Nothing has been deleted yet.");

  // Checked before asking, so that the call does not wait for an answer nobody can give.
  if (auto nobody = ConfirmationService::nobodyToAsk("the cleanup plan")) {
    return notApplied({Code::confirmationRequired, "Nothing was changed. " + *nobody, {}});
  }
  const auto outcome = ConfirmationService::shared().ask(question(plan, preview, sessionID), stop);
  // The question was never put to the user, so the choice holds no answer and must not be read.
  if (outcome.unput) {
    return notApplied(
        {Code::confirmationRequired, ConfirmationService::unputRefusal(*outcome.unput, "the cleanup plan"), {}});
  }
  // The audit keeps the answer with the call, as it keeps the answer to a
  // question the gateway asks: a refused plan reads as the user's refusal.
  return answer(outcome, plan, clock).answered(std::string(toString(outcome.answerAfterGone.value_or(outcome.choice))));
}

}  // namespace nurlo
