// What the live dashboard service needs of the application's bridge to the
// server core, as one interface: the application gives it the bridge itself
// (AppServiceBridge), tests a scripted one. Every call but
// reloadMCPClients() is made on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/qorvel_app_bridge.h"
#include "runtime/qorvel_ui_state.h"

namespace nurlo {

class ServiceBridge {
 public:
  using ChangeToken = QORVELAppBridge::ChangeToken;
  using ToolSummary = QORVELAppBridge::ToolSummary;

  virtual ~ServiceBridge() = default;

  // The observer runs on the main queue after each change of the state.
  virtual ChangeToken subscribeToChanges(std::function<void()> observer) = 0;
  virtual void unsubscribeFromChanges(ChangeToken token) = 0;
  virtual QORVELUIState snapshot() = 0;
  virtual std::string configFilePath() = 0;

  virtual std::vector<std::string> toolNames() = 0;
  virtual std::optional<ToolSummary> toolSummary(const std::string& name) = 0;
  virtual std::vector<QORVELUIFolderRule> folderRules() = 0;

  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void emergencyStop() = 0;
  virtual void resetEmergencyStop() = 0;
  virtual void endSessions() = 0;
  virtual void answer(const std::string& id, const std::optional<std::string>& lifetime) = 0;
  // Blocks while the other workers are signalled: called off the main thread.
  virtual std::string reloadMCPClients() = 0;

  virtual bool requestAccessibilityPermission() = 0;
  virtual bool requestScreenRecordingPermission() = 0;
  virtual void openPrivacySettings() = 0;
  virtual void openScreenRecordingSettings() = 0;
  virtual void setCompactReadText(bool enabled) = 0;
  virtual void setAutoAcceptCookies(bool enabled) = 0;

  // Starts the replay and returns at once.
  virtual void runWorkflow(const std::string& id) = 0;
  virtual std::string setWorkflowSchedule(const std::string& id, const std::string& kind,
                                          std::optional<std::chrono::system_clock::time_point> startAt,
                                          std::optional<double> every) = 0;
  virtual std::string renameWorkflow(const std::string& id, const std::string& name) = 0;
  virtual std::string deleteWorkflow(const std::string& id) = 0;
  virtual std::string setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                                          const std::string& value) = 0;
  virtual std::string moveWorkflowStep(const std::string& id, int64_t step, int64_t to) = 0;
  virtual std::string deleteWorkflowStep(const std::string& id, int64_t step) = 0;
  virtual std::string createWorkflowFromActivity(const std::optional<std::string>& name,
                                                 const std::vector<std::string>& tools,
                                                 const std::vector<std::string>& captureIds,
                                                 const std::vector<std::chrono::system_clock::time_point>& timestamps) = 0;
  virtual std::string mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) = 0;
  virtual std::string acceptPendingWorkflow(const std::string& id) = 0;
  virtual std::string discardPendingWorkflow(const std::string& id) = 0;
};

}  // namespace nurlo
