// A dashboard service for tests of the Clients, Access, Account and Gallery
// tabs: it serves whatever values the test puts in its fields and records
// every operation as one line of text. Header-only, so the widget tests can
// use it too. publish() tells the observers, as the live service does after
// a change.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/agent_service.h"

namespace nurlo::ui {

class ScriptedAgentService final : public kit::AgentService {
 public:
  std::vector<std::string> calls;
  // Runs inside every recorded operation, after the line is recorded, as
  // the live service publishes before it returns.
  std::function<void(const std::string&)> onCall;

  std::string url;
  std::vector<kit::SessionSnapshot> sessionList;
  std::vector<kit::ActivityEntry> activityList;
  std::vector<kit::SystemPermission> permissionList;
  std::vector<kit::ToolDescriptor> toolList;
  std::vector<kit::MCPClient> clientList;
  std::vector<kit::FolderRule> folderList;
  std::vector<std::string> models;
  std::string assistantStatus;
  std::optional<std::string> reloadMessage;
  std::string reloadReply = "Reloaded.";
  std::vector<kit::WorkflowSnapshot> workflowList;
  std::optional<kit::AccountSnapshot> signedIn;
  std::vector<kit::GalleryPost> posts;
  std::optional<std::string> communityError;

  void publish() { notifyChanged(); }

  kit::AgentStatus status() const override { return kit::AgentStatus::ready; }
  bool isServerRunning() const override { return true; }
  std::string mcpHTTPURL() const override { return url; }
  std::vector<kit::SessionSnapshot> sessions() const override { return sessionList; }
  std::vector<kit::ActivityEntry> activity() const override { return activityList; }
  std::vector<kit::ConfirmationRequest> pendingConfirmations() const override { return {}; }
  std::vector<kit::SystemPermission> systemPermissions() const override { return permissionList; }
  std::vector<kit::ToolDescriptor> tools() const override { return toolList; }
  std::vector<kit::MCPClient> clients() const override { return clientList; }
  std::vector<kit::FolderRule> folders() const override { return folderList; }
  std::string configPath() const override { return {}; }
  bool compactReadTextEnabled() const override { return false; }
  void setCompactReadTextEnabled(bool) override {}
  bool autoAcceptCookiesEnabled() const override { return false; }
  void setAutoAcceptCookiesEnabled(bool) override {}
  void openConfigFolder() override { record("openConfigFolder"); }
  void pause() override {}
  void resume() override {}
  void endSession(const kit::Uuid&) override {}
  void emergencyStop() override {}
  void answer(const kit::ConfirmationRequest&, std::optional<kit::Grant::Lifetime>) override {}
  void requestSystemPermission(const kit::SystemPermission& permission) override {
    record("requestSystemPermission " + permission.id);
  }
  void openSystemSettings(const kit::SystemPermission& permission) override {
    record("openSystemSettings " + permission.id);
  }
  void configureClient(const std::string& id) override { record("configureClient " + id); }
  void revealClientConfig(const std::string& id) override { record("revealClientConfig " + id); }
  void openClientConfig(const std::string& id) override { record("openClientConfig " + id); }
  void restartClient(const std::string& id) override { record("restartClient " + id); }
  std::string clientConfigText(const std::string&) const override { return {}; }
  std::vector<std::string> ollamaModels() const override { return models; }
  void refreshOllamaModels() override { record("refreshOllamaModels"); }
  void runOllamaBridge(const std::string& model) override { record("runOllamaBridge [" + model + "]"); }
  bool onDeviceAssistantAvailable() const override { return false; }
  std::string onDeviceAssistantStatus() const override { return assistantStatus; }
  std::vector<kit::OnDeviceChatMessage> onDeviceMessages() const override { return {}; }
  bool onDeviceBusy() const override { return false; }
  void sendOnDeviceAssistant(const std::string&) override {}
  std::string reloadMCPClients() override {
    record("reloadMCPClients");
    return reloadReply;
  }
  std::optional<std::string> lastReloadMessage() const override { return reloadMessage; }

  std::vector<kit::WorkflowSnapshot> workflows() const override { return workflowList; }
  std::vector<kit::WorkflowSnapshot> pendingWorkflows() const override { return {}; }
  void acceptPendingWorkflow(const std::string&) override {}
  void discardPendingWorkflow(const std::string&) override {}
  void runWorkflow(const std::string&) override {}
  void setWorkflowSchedule(const std::string&, kit::WorkflowScheduleKind,
                           std::optional<std::chrono::system_clock::time_point>, std::optional<double>) override {}
  void renameWorkflow(const std::string&, const std::string&) override {}
  void deleteWorkflow(const std::string&) override {}
  void setWorkflowArgument(const std::string&, int64_t, const std::string&, const std::string&) override {}
  void moveWorkflowStep(const std::string&, int64_t, int64_t) override {}
  void deleteWorkflowStep(const std::string&, int64_t) override {}
  void createWorkflowFromActivity(const std::vector<kit::Uuid>&, const std::optional<std::string>&) override {}
  void mergeWorkflows(const std::vector<std::string>&, const std::optional<std::string>&) override {}

  std::optional<kit::AccountSnapshot> account() const override { return signedIn; }
  std::vector<kit::GalleryPost> galleryPosts() const override { return posts; }
  std::optional<std::string> lastCommunityError() const override { return communityError; }
  void registerAccount(const std::string& displayName, const std::string& email,
                       const std::string& password) override {
    record("registerAccount [" + displayName + "] [" + email + "] [" + password + "]");
  }
  void loginAccount(const std::string& email, const std::string& password) override {
    record("loginAccount [" + email + "] [" + password + "]");
  }
  void logoutAccount() override { record("logoutAccount"); }
  void deleteAccount() override { record("deleteAccount"); }
  void publishWorkflowToGallery(const std::string& id) override { record("publishWorkflowToGallery " + id); }
  void reportGalleryPost(const std::string& id, kit::GalleryReportReason reason) override {
    record("reportGalleryPost " + id + " " + std::string(kit::toString(reason)));
  }
  void blockGalleryCreator(const std::string& id) override { record("blockGalleryCreator " + id); }

 private:
  void record(std::string line) {
    calls.push_back(line);
    if (onCall) onCall(line);
  }
};

}  // namespace nurlo::ui
