/*
 * Passes calls on an AppServiceBridge object to the functions of the same names in
 * QORVELAppBridge. The bodies hold no state, take no lock and change no thread, so a call runs on
 * its caller's thread and returns when the function beneath it does. Arguments are handed on
 * unchecked and results come back unchanged, which leaves rules about their values to the other
 * side.
 */
#include "app/live_agent_service/app_service_bridge.h"

namespace nurlo {

namespace Bridge = QORVELAppBridge;

// The observer is moved on, not copied. The caller has to keep the returned token, since it is
// what unsubscribeFromChanges takes to name the subscription.
ServiceBridge::ChangeToken AppServiceBridge::subscribeToChanges(std::function<void()> observer) {
  return Bridge::subscribeToChanges(std::move(observer));
}
void AppServiceBridge::unsubscribeFromChanges(ChangeToken token) { Bridge::unsubscribeFromChanges(token); }
QORVELUIState AppServiceBridge::snapshot() { return Bridge::snapshot(); }
std::string AppServiceBridge::configFilePath() { return Bridge::configFilePath(); }

std::vector<std::string> AppServiceBridge::toolNames() { return Bridge::toolNames(); }
// An empty optional is passed back as it is, so callers must test the result before reading it.
std::optional<ServiceBridge::ToolSummary> AppServiceBridge::toolSummary(const std::string& name) {
  return Bridge::toolSummary(name);
}
std::vector<QORVELUIFolderRule> AppServiceBridge::folderRules() { return Bridge::folderRules(); }

void AppServiceBridge::pause() { Bridge::pause(); }
void AppServiceBridge::resume() { Bridge::resume(); }
void AppServiceBridge::emergencyStop() { Bridge::emergencyStop(); }
void AppServiceBridge::resetEmergencyStop() { Bridge::resetEmergencyStop(); }
void AppServiceBridge::endSessions() { Bridge::endSessions(); }
// A missing lifetime stays distinct from an empty string on the way through.
void AppServiceBridge::answer(const std::string& id, const std::optional<std::string>& lifetime) {
  Bridge::answer(id, lifetime);
}
std::string AppServiceBridge::reloadMCPClients() { return Bridge::reloadMCPClients(); }

bool AppServiceBridge::requestAccessibilityPermission() { return Bridge::requestAccessibilityPermission(); }
bool AppServiceBridge::requestScreenRecordingPermission() { return Bridge::requestScreenRecordingPermission(); }
void AppServiceBridge::openPrivacySettings() { Bridge::openPrivacySettings(); }
void AppServiceBridge::openScreenRecordingSettings() { Bridge::openScreenRecordingSettings(); }
void AppServiceBridge::setCompactReadText(bool enabled) { Bridge::setCompactReadText(enabled); }
void AppServiceBridge::setAutoAcceptCookies(bool enabled) { Bridge::setAutoAcceptCookies(enabled); }

void AppServiceBridge::runWorkflow(const std::string& id) { Bridge::runWorkflow(id); }
// startAt and every are independent here: either, both or neither may be set, and they are not
// matched against kind.
std::string AppServiceBridge::setWorkflowSchedule(const std::string& id, const std::string& kind,
                                                  std::optional<std::chrono::system_clock::time_point> startAt,
                                                  std::optional<double> every) {
  return Bridge::setWorkflowSchedule(id, kind, startAt, every);
}
std::string AppServiceBridge::renameWorkflow(const std::string& id, const std::string& name) {
  return Bridge::renameWorkflow(id, name);
}
std::string AppServiceBridge::deleteWorkflow(const std::string& id) { return Bridge::deleteWorkflow(id); }
// The step goes on as given, with no range check and no shift between counting from zero and from
// one.
std::string AppServiceBridge::setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                                                  const std::string& value) {
  return Bridge::setWorkflowArgument(id, step, key, value);
}
// Both positions are int64_t, so swapping step and to would still compile; the order must match
// the function beneath.
std::string AppServiceBridge::moveWorkflowStep(const std::string& id, int64_t step, int64_t to) {
  return Bridge::moveWorkflowStep(id, step, to);
}
std::string AppServiceBridge::deleteWorkflowStep(const std::string& id, int64_t step) {
  return Bridge::deleteWorkflowStep(id, step);
}
// The three lists are passed whole and in order, and their lengths are not compared here.
std::string AppServiceBridge::createWorkflowFromActivity(
    const std::optional<std::string>& name, const std::vector<std::string>& tools,
    const std::vector<std::string>& captureIds, const std::vector<std::chrono::system_clock::time_point>& timestamps) {
  return Bridge::createWorkflowFromActivity(name, tools, captureIds, timestamps);
}
// The ids keep their order and their duplicates.
std::string AppServiceBridge::mergeWorkflows(const std::vector<std::string>& ids,
                                             const std::optional<std::string>& name) {
  return Bridge::mergeWorkflows(ids, name);
}
std::string AppServiceBridge::acceptPendingWorkflow(const std::string& id) { return Bridge::acceptPendingWorkflow(id); }
std::string AppServiceBridge::discardPendingWorkflow(const std::string& id) {
  return Bridge::discardPendingWorkflow(id);
}

}  // namespace nurlo
