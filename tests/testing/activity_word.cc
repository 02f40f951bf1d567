/*
 * Chains the audit decoder, the row conversion and the screen model's wording, so a change in one
 * of these steps shows in the word returned.
 */
#include "testing/activity_word.h"

#include "app/live_agent_service/snapshot_conversion.h"
#include "audit/audit_record.h"
#include "runtime/qorvel_app_bridge.h"
#include "ui/screens/activity_screen_model.h"

namespace nurlo::testing {

std::string activityWord(const nlohmann::json& line) {
  const auto record = AuditLine::decode(line.dump());
  if (!record) return "(no record)";
  // One record goes in, and at(0) throws if no row comes out.
  const auto rows = SnapshotConversion::activity({QORVELAppBridge::auditRow(*record)});
  return std::string(ui::ActivityScreenModel::resultWord(rows.at(0).result));
}

}  // namespace nurlo::testing
