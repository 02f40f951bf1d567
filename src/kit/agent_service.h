// The one interface between the dashboard's screens and the service behind
// them. Screens read only these properties and call only these operations,
// on the main thread; an implementation changes its state only there and
// tells its observers after every change. Nothing here throws: failures come
// back as state (lastCommunityError, lastReloadMessage, a client's detail).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/account_snapshot.h"
#include "kit/activity_entry.h"
#include "kit/agent_status.h"
#include "kit/confirmation_request.h"
#include "kit/folder_rule.h"
#include "kit/gallery_post.h"
#include "kit/gallery_report_reason.h"
#include "kit/grant.h"
#include "kit/mcp_client.h"
#include "kit/observer_list.h"
#include "kit/on_device_chat_message.h"
#include "kit/session_snapshot.h"
#include "kit/system_permission.h"
#include "kit/tool_descriptor.h"
#include "kit/uuid.h"
#include "kit/workflow_schedule_kind.h"
#include "kit/workflow_snapshot.h"

namespace nurlo::kit {

class AgentService {
 public:
  using Observer = ObserverList::Observer;
  using Token = ObserverList::Token;

  AgentService() = default;
  virtual ~AgentService() = default;
  AgentService(const AgentService&) = delete;
  AgentService& operator=(const AgentService&) = delete;

  // Observers are told on the main queue after a property changed.
  Token subscribe(Observer observer) { return observers_.subscribe(std::move(observer)); }
  void unsubscribe(Token token) { observers_.unsubscribe(token); }

  // ---- agent state
  virtual AgentStatus status() const = 0;
  // When the emergency stop came on; none while it is off, or when the
  // service cannot tell.
  virtual std::optional<std::chrono::system_clock::time_point> emergencyStoppedAt() const = 0;
  virtual bool isServerRunning() const = 0;
  virtual std::string mcpHTTPURL() const = 0;  // empty until the listener runs
  // Why the listener runs with no URL to show, its endpoint naming no path
  // ("Serving no path: …"); empty otherwise.
  virtual std::string mcpHTTPNoPath() const { return {}; }
  virtual std::vector<SessionSnapshot> sessions() const = 0;
  virtual std::vector<ActivityEntry> activity() const = 0;  // at most 50, newest first
  // By reference: a question can hold megabytes of a client's text, and the
  // screens read the list at every tick of their clocks.
  virtual const std::vector<ConfirmationRequest>& pendingConfirmations() const = 0;
  virtual std::vector<SystemPermission> systemPermissions() const = 0;
  virtual std::vector<ToolDescriptor> tools() const = 0;
  virtual std::vector<MCPClient> clients() const = 0;
  virtual std::vector<FolderRule> folders() const = 0;
  virtual std::string configPath() const = 0;

  // ---- preferences
  virtual bool compactReadTextEnabled() const = 0;
  virtual void setCompactReadTextEnabled(bool enabled) = 0;
  virtual bool autoAcceptCookiesEnabled() const = 0;
  virtual void setAutoAcceptCookiesEnabled(bool enabled) = 0;
  virtual void openConfigFolder() = 0;

  // ---- control
  virtual void pause() = 0;
  virtual void resume() = 0;  // also resets an emergency stop
  virtual void endSession(const Uuid& session) = 0;
  virtual void emergencyStop() = 0;
  // A lifetime allows; none denies.
  virtual void answer(const ConfirmationRequest& request, std::optional<Grant::Lifetime> lifetime) = 0;

  // ---- permissions
  virtual void requestSystemPermission(const SystemPermission& permission) = 0;
  virtual void openSystemSettings(const SystemPermission& permission) = 0;

  // ---- MCP clients
  virtual void configureClient(const std::string& clientId) = 0;
  virtual void revealClientConfig(const std::string& clientId) = 0;
  virtual void openClientConfig(const std::string& clientId) = 0;
  virtual void restartClient(const std::string& clientId) = 0;
  virtual std::string clientConfigText(const std::string& clientId) const = 0;
  virtual std::vector<std::string> ollamaModels() const = 0;
  virtual void refreshOllamaModels() = 0;
  virtual void runOllamaBridge(const std::string& model) = 0;

  // ---- on-device assistant
  virtual bool onDeviceAssistantAvailable() const = 0;
  virtual std::string onDeviceAssistantStatus() const = 0;
  // Oldest first. Read at every redraw of the chat, so it is not copied:
  // a conversation's cost stays with the messages it adds.
  virtual const std::vector<OnDeviceChatMessage>& onDeviceMessages() const = 0;
  virtual bool onDeviceBusy() const = 0;
  virtual void sendOnDeviceAssistant(const std::string& text) = 0;

  // ---- reload
  virtual std::string reloadMCPClients() = 0;  // returns at once with the message to show
  virtual std::optional<std::string> lastReloadMessage() const = 0;

  // ---- workflows (step numbers count from 1)
  virtual std::vector<WorkflowSnapshot> workflows() const = 0;
  virtual std::vector<WorkflowSnapshot> pendingWorkflows() const = 0;
  virtual void acceptPendingWorkflow(const std::string& id) = 0;
  virtual void discardPendingWorkflow(const std::string& id) = 0;
  virtual void runWorkflow(const std::string& id) = 0;
  virtual void setWorkflowSchedule(const std::string& id, WorkflowScheduleKind kind,
                                   std::optional<std::chrono::system_clock::time_point> startAt,
                                   std::optional<double> every) = 0;
  virtual void renameWorkflow(const std::string& id, const std::string& name) = 0;
  virtual void deleteWorkflow(const std::string& id) = 0;
  virtual void setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                                   const std::string& value) = 0;
  virtual void moveWorkflowStep(const std::string& id, int64_t step, int64_t to) = 0;
  virtual void deleteWorkflowStep(const std::string& id, int64_t step) = 0;
  virtual void createWorkflowFromActivity(const std::vector<Uuid>& entries, const std::optional<std::string>& name) = 0;
  virtual void mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) = 0;

  // ---- account and gallery
  virtual std::optional<AccountSnapshot> account() const = 0;
  virtual std::vector<GalleryPost> galleryPosts() const = 0;
  virtual std::optional<std::string> lastCommunityError() const = 0;
  virtual void registerAccount(const std::string& displayName, const std::string& email,
                               const std::string& password) = 0;
  virtual void loginAccount(const std::string& email, const std::string& password) = 0;
  virtual void logoutAccount() = 0;
  virtual void deleteAccount() = 0;
  virtual void publishWorkflowToGallery(const std::string& workflowId) = 0;
  virtual void reportGalleryPost(const std::string& postId, GalleryReportReason reason) = 0;
  virtual void blockGalleryCreator(const std::string& creatorId) = 0;

 protected:
  // Implementations call this after changing a property.
  void notifyChanged() { observers_.notify(); }

 private:
  ObserverList observers_;
};

}  // namespace nurlo::kit
