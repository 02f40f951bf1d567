// A dashboard service for the chat panel's tests: the four chat values are
// set by the test, and the two operations the panel calls are recorded.
// Everything else is empty and does nothing.
#pragma once

#include <string>
#include <vector>

#include "kit/agent_service.h"

namespace nurlo::testing {

// Getters answer from the public fields or with a fixed empty value, and no operation changes what
// a getter returns. Setting a field tells nobody: a test changes the fields first and then calls
// announce(), so that observers read the new values. Marking each stub override makes the compiler
// reject one whose signature no longer matches the interface.
class FakeChatService : public kit::AgentService {
 public:
  // Starts out true, so a test of the unavailable assistant has to clear it.
  bool available = true;
  std::string statusLine;
  std::vector<kit::OnDeviceChatMessage> messages;
  // Changed by the test alone; sending a message does not raise it.
  bool busy = false;
  // Texts in the order they were sent, repeats included, so a test can also see that something was
  // sent twice.
  std::vector<std::string> sent;
  std::vector<std::string> configured;

  // The id is made from the message's position and its text, so the same text added twice gets
  // different input: "Hi" as the first two messages gives "0Hi" and "1Hi".
  void addMessage(kit::OnDeviceChatMessage::Role role, std::string text) {
    // A braced list is evaluated from left to right, so the id is built from text before the last
    // element moves it away. Putting the move first would build the id from a moved-from string.
    messages.push_back({kit::Uuid::stable(std::to_string(messages.size()) + text), role, std::move(text)});
  }

  bool onDeviceAssistantAvailable() const override { return available; }
  std::string onDeviceAssistantStatus() const override { return statusLine; }
  // Returns a copy, so a list the caller already holds does not change when the test adds a
  // message.
  std::vector<kit::OnDeviceChatMessage> onDeviceMessages() const override { return messages; }
  bool onDeviceBusy() const override { return busy; }
  // Records the text and nothing more: no message appears, busy stays as it is and no observer is
  // told. A test plays the assistant's part with addMessage and announce.
  void sendOnDeviceAssistant(const std::string& text) override { sent.push_back(text); }
  void configureClient(const std::string& clientId) override { configured.push_back(clientId); }

  kit::AgentStatus status() const override { return {}; }
  bool isServerRunning() const override { return false; }
  std::string mcpHTTPURL() const override { return ""; }
  std::vector<kit::SessionSnapshot> sessions() const override { return {}; }
  std::vector<kit::ActivityEntry> activity() const override { return {}; }
  std::vector<kit::ConfirmationRequest> pendingConfirmations() const override { return {}; }
  std::vector<kit::SystemPermission> systemPermissions() const override { return {}; }
  std::vector<kit::ToolDescriptor> tools() const override { return {}; }
  std::vector<kit::MCPClient> clients() const override { return {}; }
  std::vector<kit::FolderRule> folders() const override { return {}; }
  std::string configPath() const override { return ""; }
  bool compactReadTextEnabled() const override { return false; }
  // The value is dropped, so compactReadTextEnabled stays false even after it is set to true; the
  // cookie setting below behaves the same way.
  void setCompactReadTextEnabled(bool) override {}
  bool autoAcceptCookiesEnabled() const override { return false; }
  void setAutoAcceptCookiesEnabled(bool) override {}
  void openConfigFolder() override {}
  // Pausing and resuming leave status() at its default value, so neither can be observed through
  // this fake.
  void pause() override {}
  void resume() override {}
  void endSession(const kit::Uuid&) override {}
  void emergencyStop() override {}
  // The answer is not recorded, and pendingConfirmations() is empty before and after it.
  void answer(const kit::ConfirmationRequest&, std::optional<kit::Grant::Lifetime>) override {}
  void requestSystemPermission(const kit::SystemPermission&) override {}
  void openSystemSettings(const kit::SystemPermission&) override {}
  void revealClientConfig(const std::string&) override {}
  void openClientConfig(const std::string&) override {}
  void restartClient(const std::string&) override {}
  std::string clientConfigText(const std::string&) const override { return ""; }
  std::vector<std::string> ollamaModels() const override { return {}; }
  void refreshOllamaModels() override {}
  void runOllamaBridge(const std::string&) override {}
  // The empty result is the whole outcome: lastReloadMessage() still has no value afterwards.
  std::string reloadMCPClients() override { return ""; }
  std::optional<std::string> lastReloadMessage() const override { return std::nullopt; }
  std::vector<kit::WorkflowSnapshot> workflows() const override { return {}; }
  std::vector<kit::WorkflowSnapshot> pendingWorkflows() const override { return {}; }
  // This and the workflow edits below leave no trace: workflows() and pendingWorkflows() stay
  // empty, and nothing is added to sent or configured.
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
  // Registering or logging in does not produce an account; account() still returns nullopt, and
  // lastCommunityError() reports no error either.
  void registerAccount(const std::string&, const std::string&, const std::string&) override {}
  void loginAccount(const std::string&, const std::string&) override {}
  void logoutAccount() override {}
  void deleteAccount() override {}
  void publishWorkflowToGallery(const std::string&) override {}
  void reportGalleryPost(const std::string&, kit::GalleryReportReason) override {}
  void blockGalleryCreator(const std::string&) override {}

  // Lets a test tell the panel's observers that the chat values changed.
  void announce() { notifyChanged(); }
};

}  // namespace nurlo::testing
