// A dashboard service with nothing in it: every value is empty or off and
// every operation does nothing. Test fakes derive from it and override only
// what their test sets or records.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/agent_service.h"

namespace nurlo::testing {

// Reads give empty or default values and commands have empty bodies, so a derived fake writes only
// the overrides its test looks at. No method here affects another: after
// setCompactReadTextEnabled(true), compactReadTextEnabled() still gives false, and after
// emergencyStop(), emergencyStoppedAt() is still none. A fake whose test needs a read to follow a
// command has to override both and keep the state itself.
class NullAgentService : public kit::AgentService {
 public:
  // Gives a value-initialized status, so its fields hold whatever defaults kit::AgentStatus has.
  kit::AgentStatus status() const override { return {}; }
  std::optional<std::chrono::system_clock::time_point> emergencyStoppedAt() const override { return std::nullopt; }
  bool isServerRunning() const override { return false; }
  std::string mcpHTTPURL() const override { return {}; }
  std::vector<kit::SessionSnapshot> sessions() const override { return {}; }
  std::vector<kit::ActivityEntry> activity() const override { return {}; }
  // The caller gets a reference, so the list must outlive the call. One constant empty list serves
  // every instance; a fake with requests to show returns a list of its own.
  const std::vector<kit::ConfirmationRequest>& pendingConfirmations() const override {
    static const std::vector<kit::ConfirmationRequest> none;
    return none;
  }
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
  // Drops the decision without a trace. A test that checks what was answered needs an override
  // that records both arguments.
  void answer(const kit::ConfirmationRequest&, std::optional<kit::Grant::Lifetime>) override {}
  void requestSystemPermission(const kit::SystemPermission&) override {}
  void openSystemSettings(const kit::SystemPermission&) override {}
  void configureClient(const std::string&) override {}
  void revealClientConfig(const std::string&) override {}
  void openClientConfig(const std::string&) override {}
  void restartClient(const std::string&) override {}
  std::string clientConfigText(const std::string&) const override { return {}; }
  std::vector<std::string> ollamaModels() const override { return {}; }
  // Leaves ollamaModels() empty: there is no later moment at which models appear.
  void refreshOllamaModels() override {}
  void runOllamaBridge(const std::string&) override {}
  bool onDeviceAssistantAvailable() const override { return false; }
  std::string onDeviceAssistantStatus() const override { return {}; }
  // The reference stays valid as long as this service does, so a caller must not keep it longer.
  const std::vector<kit::OnDeviceChatMessage>& onDeviceMessages() const override { return noMessages_; }
  bool onDeviceBusy() const override { return false; }
  void sendOnDeviceAssistant(const std::string&) override {}
  // The empty text is the whole result; lastReloadMessage() stays none afterwards.
  std::string reloadMCPClients() override { return {}; }
  std::optional<std::string> lastReloadMessage() const override { return std::nullopt; }
  std::vector<kit::WorkflowSnapshot> workflows() const override { return {}; }
  std::vector<kit::WorkflowSnapshot> pendingWorkflows() const override { return {}; }
  // Moves nothing from pendingWorkflows() to workflows(), since both are built empty on each call.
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
  std::optional<kit::AccountSnapshot> account() const override { return std::nullopt; }
  std::vector<kit::GalleryPost> galleryPosts() const override { return {}; }
  std::optional<std::string> lastCommunityError() const override { return std::nullopt; }
  void registerAccount(const std::string&, const std::string&, const std::string&) override {}
  // Signs nobody in: account() stays none, and lastCommunityError() doesn't report a failure
  // either.
  void loginAccount(const std::string&, const std::string&) override {}
  void logoutAccount() override {}
  void deleteAccount() override {}
  void publishWorkflowToGallery(const std::string&) override {}
  void reportGalleryPost(const std::string&, kit::GalleryReportReason) override {}
  void blockGalleryCreator(const std::string&) override {}

 private:
  // Exists only so that onDeviceMessages() has something to refer to. It is private and never
  // filled, so a fake with messages needs its own list and override.
  std::vector<kit::OnDeviceChatMessage> noMessages_;
};

}  // namespace nurlo::testing
