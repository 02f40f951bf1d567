// The live dashboard service's way to the server core in the application:
// each call goes to the app bridge of this process as it is.
#pragma once

#include "app/live_agent_service/service_bridge.h"

namespace nurlo {

// Carries the dashboard service's requests to the server core and brings back its state, declaring
// no fields of its own. The service reads a snapshot, keeps a change subscription that tells it
// when to read the next one, and sends screen actions through the other calls. Background jobs
// share ownership of the bridge, so it can outlive the service while such a job is still running.
class AppServiceBridge final : public ServiceBridge {
 public:
  // The token is what ends the subscription later: the service stores it and hands it back in its
  // destructor.
  ChangeToken subscribeToChanges(std::function<void()> observer) override;
  void unsubscribeFromChanges(ChangeToken token) override;
  QORVELUIState snapshot() override;
  // Read once, in the service's constructor; the config folder it opens later comes from that
  // stored value.
  std::string configFilePath() override;

  std::vector<std::string> toolNames() override;
  std::optional<ToolSummary> toolSummary(const std::string& name) override;
  std::vector<QORVELUIFolderRule> folderRules() override;

  void pause() override;
  void resume() override;
  void emergencyStop() override;
  void resetEmergencyStop() override;
  void endSessions() override;
  void answer(const std::string& id, const std::optional<std::string>& lifetime) override;
  // Called on a background thread, between healInstalledClients and bringUpInstalledClients. The
  // service compares the start of the returned text with "No MCP clients are connected" to pick
  // another summary, so a change of that wording changes what the user reads.
  std::string reloadMCPClients() override;

  bool requestAccessibilityPermission() override;
  bool requestScreenRecordingPermission() override;
  void openPrivacySettings() override;
  void openScreenRecordingSettings() override;
  void setCompactReadText(bool enabled) override;
  void setAutoAcceptCookies(bool enabled) override;

  void runWorkflow(const std::string& id) override;
  std::string setWorkflowSchedule(const std::string& id, const std::string& kind,
                                  std::optional<std::chrono::system_clock::time_point> startAt,
                                  std::optional<double> every) override;
  std::string renameWorkflow(const std::string& id, const std::string& name) override;
  std::string deleteWorkflow(const std::string& id) override;
  std::string setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                                  const std::string& value) override;
  std::string moveWorkflowStep(const std::string& id, int64_t step, int64_t to) override;
  std::string deleteWorkflowStep(const std::string& id, int64_t step) override;
  std::string createWorkflowFromActivity(const std::optional<std::string>& name, const std::vector<std::string>& tools,
                                         const std::vector<std::string>& captureIds,
                                         const std::vector<std::chrono::system_clock::time_point>& timestamps) override;
  std::string mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) override;
  std::string acceptPendingWorkflow(const std::string& id) override;
  std::string discardPendingWorkflow(const std::string& id) override;
};

}  // namespace nurlo
