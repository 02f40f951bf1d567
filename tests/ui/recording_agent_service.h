// A dashboard service for presenter tests: it records every workflow call
// as one line of text and serves whatever lists the test puts in it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/agent_service.h"

namespace nurlo::ui {

class RecordingAgentService final : public kit::AgentService {
 public:
  std::vector<std::string> calls;
  std::vector<kit::ActivityEntry> activityList;
  std::vector<kit::WorkflowSnapshot> workflowList;
  std::vector<kit::WorkflowSnapshot> pendingList;
  // Runs inside mergeWorkflows, as the live service publishes before it
  // returns.
  std::function<void()> onMerge;

  kit::AgentStatus status() const override { return kit::AgentStatus::ready; }
  bool isServerRunning() const override { return true; }
  std::string mcpHTTPURL() const override { return {}; }
  std::vector<kit::SessionSnapshot> sessions() const override { return {}; }
  std::vector<kit::ActivityEntry> activity() const override { return activityList; }
  std::vector<kit::ConfirmationRequest> pendingConfirmations() const override { return {}; }
  std::vector<kit::SystemPermission> systemPermissions() const override { return {}; }
  std::vector<kit::ToolDescriptor> tools() const override { return {}; }
  std::vector<kit::MCPClient> clients() const override { return {}; }
  std::vector<kit::FolderRule> folders() const override { return {}; }
  std::string configPath() const override { return {}; }
  bool compactReadTextEnabled() const override { return false; }
  void setCompactReadTextEnabled(bool) override {}
  bool autoAcceptCookiesEnabled() const override { return false; }
  void setAutoAcceptCookiesEnabled(bool) override {}
  void openConfigFolder() override {}
  void pause() override {}
  void resume() override {}
  void endSession(const kit::Uuid&) override {}
  void emergencyStop() override {}
  void answer(const kit::ConfirmationRequest&, std::optional<kit::Grant::Lifetime>) override {}
  void requestSystemPermission(const kit::SystemPermission&) override {}
  void openSystemSettings(const kit::SystemPermission&) override {}
  void configureClient(const std::string&) override {}
  void revealClientConfig(const std::string&) override {}
  void openClientConfig(const std::string&) override {}
  void restartClient(const std::string&) override {}
  std::string clientConfigText(const std::string&) const override { return {}; }
  std::vector<std::string> ollamaModels() const override { return {}; }
  void refreshOllamaModels() override {}
  void runOllamaBridge(const std::string&) override {}
  bool onDeviceAssistantAvailable() const override { return false; }
  std::string onDeviceAssistantStatus() const override { return {}; }
  std::vector<kit::OnDeviceChatMessage> onDeviceMessages() const override { return {}; }
  bool onDeviceBusy() const override { return false; }
  void sendOnDeviceAssistant(const std::string&) override {}
  std::string reloadMCPClients() override { return {}; }
  std::optional<std::string> lastReloadMessage() const override { return {}; }

  std::vector<kit::WorkflowSnapshot> workflows() const override { return workflowList; }
  std::vector<kit::WorkflowSnapshot> pendingWorkflows() const override { return pendingList; }
  void acceptPendingWorkflow(const std::string& id) override { calls.push_back("accept " + id); }
  void discardPendingWorkflow(const std::string& id) override { calls.push_back("discard " + id); }
  void runWorkflow(const std::string& id) override { calls.push_back("run " + id); }
  void setWorkflowSchedule(const std::string& id, kit::WorkflowScheduleKind, std::optional<std::chrono::system_clock::time_point>,
                           std::optional<double>) override {
    calls.push_back("schedule " + id);
  }
  void renameWorkflow(const std::string& id, const std::string& name) override {
    calls.push_back("rename " + id + " [" + name + "]");
  }
  void deleteWorkflow(const std::string& id) override { calls.push_back("delete " + id); }
  void setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                           const std::string& value) override {
    calls.push_back("argument " + id + " " + std::to_string(step) + " " + key + " [" + value + "]");
  }
  void moveWorkflowStep(const std::string& id, int64_t step, int64_t to) override {
    calls.push_back("move " + id + " " + std::to_string(step) + " " + std::to_string(to));
  }
  void deleteWorkflowStep(const std::string& id, int64_t step) override {
    calls.push_back("delete step " + id + " " + std::to_string(step));
  }
  void createWorkflowFromActivity(const std::vector<kit::Uuid>& entries,
                                  const std::optional<std::string>& name) override {
    std::string line = "create";
    for (const auto& id : entries) line += " " + id.text();
    if (name) line += " named " + *name;
    calls.push_back(line);
  }
  void mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) override {
    std::string line = "merge";
    for (const auto& id : ids) line += " " + id;
    if (name) line += " named " + *name;
    calls.push_back(line);
    if (onMerge) onMerge();
  }

  std::optional<kit::AccountSnapshot> account() const override { return {}; }
  std::vector<kit::GalleryPost> galleryPosts() const override { return {}; }
  std::optional<std::string> lastCommunityError() const override { return {}; }
  void registerAccount(const std::string&, const std::string&, const std::string&) override {}
  void loginAccount(const std::string&, const std::string&) override {}
  void logoutAccount() override {}
  void deleteAccount() override {}
  void publishWorkflowToGallery(const std::string&) override {}
  void reportGalleryPost(const std::string&, kit::GalleryReportReason) override {}
  void blockGalleryCreator(const std::string&) override {}
};

// A saved flow with the given steps and, when given, a last result at that
// time.
kit::WorkflowSnapshot testFlow(const std::string& id, const std::string& name,
                               std::vector<kit::WorkflowStepSnapshot> steps = {},
                               std::optional<std::chrono::system_clock::time_point> resultAt = std::nullopt,
                               std::vector<kit::WorkflowRunSnapshot> runs = {});

}  // namespace nurlo::ui
