// The dashboard service in memory, filled with the preview samples: every
// screen can be shown and driven against it without a server, in any agent
// status. It touches no file, process, setting or model; each operation
// changes the state directly and tells the observers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/agent_service.h"

namespace nurlo::ui {

// Getters read the fields below, and operations that have an effect write them through assign,
// which pairs each write with a notification. Overrides with an empty body change nothing and
// therefore notify nobody, so a screen that calls them sees no reaction.
class MockAgentService : public kit::AgentService {
 public:
  explicit MockAgentService(kit::AgentStatus status);

  kit::AgentStatus status() const override { return status_; }
  // Its stop ends every session, so no clock stands at a moment of it.
  std::optional<std::chrono::system_clock::time_point> emergencyStoppedAt() const override { return std::nullopt; }
  bool isServerRunning() const override { return isServerRunning_; }
  std::string mcpHTTPURL() const override { return mcpHTTPURL_; }
  std::vector<kit::SessionSnapshot> sessions() const override { return sessions_; }
  std::vector<kit::ActivityEntry> activity() const override { return activity_; }
  // Returned by reference, unlike the lists copied out above. answer and emergencyStop replace the
  // contents, so a caller must not hold on to an element across either call.
  const std::vector<kit::ConfirmationRequest>& pendingConfirmations() const override {
    return pendingConfirmations_;
  }
  std::vector<kit::SystemPermission> systemPermissions() const override { return systemPermissions_; }
  std::vector<kit::ToolDescriptor> tools() const override { return tools_; }
  std::vector<kit::MCPClient> clients() const override { return clients_; }
  std::vector<kit::FolderRule> folders() const override { return folders_; }
  std::string configPath() const override { return configPath_; }

  bool compactReadTextEnabled() const override { return compactReadTextEnabled_; }
  void setCompactReadTextEnabled(bool enabled) override;
  bool autoAcceptCookiesEnabled() const override { return autoAcceptCookiesEnabled_; }
  void setAutoAcceptCookiesEnabled(bool enabled) override;
  void openConfigFolder() override {}

  void pause() override;
  void resume() override;
  void endSession(const kit::Uuid& session) override;
  void emergencyStop() override;
  void answer(const kit::ConfirmationRequest& request, std::optional<kit::Grant::Lifetime> lifetime) override;

  void requestSystemPermission(const kit::SystemPermission&) override {}
  void openSystemSettings(const kit::SystemPermission&) override {}

  void configureClient(const std::string&) override {}
  void revealClientConfig(const std::string&) override {}
  void openClientConfig(const std::string&) override {}
  void restartClient(const std::string&) override {}
  // The text is empty whatever client is asked for.
  std::string clientConfigText(const std::string&) const override { return {}; }
  std::vector<std::string> ollamaModels() const override { return ollamaModels_; }
  void refreshOllamaModels() override {}
  void runOllamaBridge(const std::string& model) override;

  bool onDeviceAssistantAvailable() const override { return onDeviceAssistantAvailable_; }
  std::string onDeviceAssistantStatus() const override { return onDeviceAssistantStatus_; }
  const std::vector<kit::OnDeviceChatMessage>& onDeviceMessages() const override { return onDeviceMessages_; }
  bool onDeviceBusy() const override { return onDeviceBusy_; }
  // No message is added and the busy flag stays false, so the conversation does not move.
  void sendOnDeviceAssistant(const std::string&) override {}

  // Returns the same text that lastReloadMessage reports afterwards.
  std::string reloadMCPClients() override;
  std::optional<std::string> lastReloadMessage() const override { return lastReloadMessage_; }

  std::vector<kit::WorkflowSnapshot> workflows() const override { return workflows_; }
  std::vector<kit::WorkflowSnapshot> pendingWorkflows() const override { return pendingWorkflows_; }
  // Takes the workflow out of the pending list and puts it at the front of the saved ones, with
  // its schedule off.
  void acceptPendingWorkflow(const std::string& id) override;
  void discardPendingWorkflow(const std::string& id) override;
  void runWorkflow(const std::string&) override {}
  // `every` is in seconds. It matters for custom, and for once when `startAt` is missing; the
  // kinds with a fixed interval ignore it.
  void setWorkflowSchedule(const std::string& id, kit::WorkflowScheduleKind kind,
                           std::optional<std::chrono::system_clock::time_point> startAt,
                           std::optional<double> every) override;
  void renameWorkflow(const std::string& id, const std::string& name) override;
  void deleteWorkflow(const std::string& id) override;
  // `step` is a number counted from 1. An unknown step or key leaves the arguments as they are.
  void setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                           const std::string& value) override;
  // Both numbers count from 1, and `to` is the step's final place. If either is out of range the
  // order stays the same.
  void moveWorkflowStep(const std::string& id, int64_t step, int64_t to) override;
  void deleteWorkflowStep(const std::string& id, int64_t step) override;
  // Entries missing from the activity list are ignored, and if none is found no workflow is made.
  // An absent or blank name gets a default with the current time.
  void createWorkflowFromActivity(const std::vector<kit::Uuid>& entries,
                                  const std::optional<std::string>& name) override;
  // Steps follow the order of `ids`, and the source workflows stay in the list. Fewer than two
  // ids, or an unknown one, create nothing.
  void mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) override;

  std::optional<kit::AccountSnapshot> account() const override { return account_; }
  std::vector<kit::GalleryPost> galleryPosts() const override { return galleryPosts_; }
  std::optional<std::string> lastCommunityError() const override { return lastCommunityError_; }
  void registerAccount(const std::string& displayName, const std::string& email, const std::string& password) override;
  void loginAccount(const std::string& email, const std::string& password) override;
  void logoutAccount() override;
  void deleteAccount() override;
  // Does nothing unless an account is signed in and the id belongs to a saved workflow.
  void publishWorkflowToGallery(const std::string& workflowId) override;
  void reportGalleryPost(const std::string& postId, kit::GalleryReportReason reason) override;
  void blockGalleryCreator(const std::string& creatorId) override;

 private:
  // Writes first and notifies second, so an observer that reads back finds the new value. The old
  // value is not compared, so setting an equal one notifies too. V is deduced separately from T so
  // that std::nullopt or a plain string can go straight into an optional field.
  template <typename T, typename V>
  void assign(T& field, V&& value) {
    field = std::forward<V>(value);
    notifyChanged();
  }

  // Rebuilds the first saved workflow with that id from its changed steps
  // and schedule, counting anew; no such workflow writes nothing.
  template <typename Change>
  void updateWorkflow(const std::string& id, Change change);

  // A new saved workflow at the front of the list.
  void insertNewWorkflow(std::string name, std::vector<kit::WorkflowStepSnapshot> steps);

  // Changed by pause, resume, emergencyStop and answer; ending the last session leaves it alone.
  kit::AgentStatus status_;
  bool isServerRunning_ = true;
  std::string mcpHTTPURL_ = "http://127.0.0.1:8000/mcp";
  std::vector<kit::SessionSnapshot> sessions_;
  std::vector<kit::ActivityEntry> activity_;
  // Operations only take entries out; the constructor is the one place that puts a request in.
  std::vector<kit::ConfirmationRequest> pendingConfirmations_;
  std::vector<kit::SystemPermission> systemPermissions_;
  std::vector<kit::ToolDescriptor> tools_;
  std::vector<kit::MCPClient> clients_;
  // Created, merged and accepted workflows go in at the front, while an edit keeps a workflow's
  // place.
  std::vector<kit::WorkflowSnapshot> workflows_;
  std::vector<kit::WorkflowSnapshot> pendingWorkflows_;
  std::vector<kit::FolderRule> folders_;
  // Being const, it also rules out assigning one service to another.
  const std::string configPath_;
  bool compactReadTextEnabled_ = false;
  bool autoAcceptCookiesEnabled_ = true;
  // Shared by reloadMCPClients and runOllamaBridge, so the later message replaces the earlier;
  // none until one of them has run.
  std::optional<std::string> lastReloadMessage_;
  // Stays fixed, since refreshOllamaModels has an empty body.
  std::vector<std::string> ollamaModels_ = {"llama3.2:3b", "glm-5.2:cloud"};
  bool onDeviceAssistantAvailable_ = true;
  std::string onDeviceAssistantStatus_;
  std::vector<kit::OnDeviceChatMessage> onDeviceMessages_;
  bool onDeviceBusy_ = false;
  // None means signed out; logging out and deleting the account both simply clear it.
  std::optional<kit::AccountSnapshot> account_;
  std::vector<kit::GalleryPost> galleryPosts_;
  // Also carries the confirmation of a report. Registering or logging in clears it, logging out
  // does not.
  std::optional<std::string> lastCommunityError_;
};

}  // namespace nurlo::ui
