// The dashboard service the application's windows hold: it turns the
// server's runtime snapshot into the dashboard's models on every change and
// on its timers, and carries each screen action to the bridge, the client
// set-up, the local account and gallery, or the on-device assistant. It
// lives on the main thread; a value is published only when it changed, so
// an unchanged refresh tells the observers nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/client_configurator/config_error.h"
#include "app/live_agent_service/alert_presenter.h"
#include "app/live_agent_service/background_queue.h"
#include "app/live_agent_service/client_setup.h"
#include "app/live_agent_service/repeating_timers.h"
#include "app/live_agent_service/service_bridge.h"
#include "kit/agent_service.h"
#include "support/main_queue.h"

namespace nurlo {

class AccountVault;
class GalleryCatalog;
class OnDeviceAssistant;
class SpeechRecognition;
class Workspace;

class LiveAgentService final : public kit::AgentService {
 public:
  static constexpr std::chrono::milliseconds kMonitoringInterval{5000};
  static constexpr std::chrono::milliseconds kWatchInterval{1000};
  static constexpr int kWatchTicks = 12;

  // What the service drives. The bridge and the client set-up are also used
  // by background jobs, which keep them alive while they run.
  struct Dependencies {
    std::shared_ptr<ServiceBridge> bridge;
    std::shared_ptr<ClientSetup> clientSetup;
    std::shared_ptr<OnDeviceAssistant> assistant;
    std::shared_ptr<AccountVault> vault;
    std::shared_ptr<GalleryCatalog> gallery;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<SpeechRecognition> speech;
    std::shared_ptr<RepeatingTimers> timers;
    std::shared_ptr<BackgroundQueue> background;
    std::shared_ptr<AlertPresenter> alerts;
    // Shows a folder or a file on the user's own desktop (not the simulated
    // one the tools act on); false when nothing could. Run on a background
    // thread. None: nothing can.
    std::function<bool(const std::string& path)> openOnDesktop;
  };

  // The application's service: this process's bridge, the shared client
  // configurator, an on-device assistant on the configured local model, the
  // account and gallery under ~/.nurlo, the platform's workspace, speech
  // permission and clock, and two background threads. Call on the main
  // thread, once the platform is in place.
  static std::unique_ptr<LiveAgentService> makeLive(std::shared_ptr<AlertPresenter> alerts);

  // Mirrors the assistant, refreshes once and follows the bridge's changes.
  explicit LiveAgentService(Dependencies dependencies);
  ~LiveAgentService() override;  // ticks, signals and replies still queued then do nothing

  // Rebuilds every published value from a fresh snapshot.
  void refresh();
  // Refreshes now and every 5 seconds from then on; a second call starts
  // no second timer.
  void startMonitoring();
  void stopMonitoring();
  // Refreshes every second, 12 times; a new watch replaces a running one.
  void watchConnectionsBriefly();

  // ---- AgentService
  kit::AgentStatus status() const override { return status_; }
  std::optional<std::chrono::system_clock::time_point> emergencyStoppedAt() const override {
    return emergencyStoppedAt_;
  }
  bool isServerRunning() const override { return isServerRunning_; }
  std::string mcpHTTPURL() const override { return mcpHTTPURL_; }
  std::string mcpHTTPNoPath() const override { return mcpHTTPNoPath_; }
  std::vector<kit::SessionSnapshot> sessions() const override { return sessions_; }
  std::vector<kit::ActivityEntry> activity() const override { return activity_; }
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
  void openConfigFolder() override;

  void pause() override;
  void resume() override;
  // Ends every session of this process, whichever is named.
  void endSession(const kit::Uuid& session) override;
  void emergencyStop() override;
  void answer(const kit::ConfirmationRequest& request, std::optional<kit::Grant::Lifetime> lifetime) override;

  void requestSystemPermission(const kit::SystemPermission& permission) override;
  void openSystemSettings(const kit::SystemPermission& permission) override;

  void configureClient(const std::string& clientId) override;
  void revealClientConfig(const std::string& clientId) override;
  void openClientConfig(const std::string& clientId) override;
  void restartClient(const std::string& clientId) override;
  std::string clientConfigText(const std::string& clientId) const override;
  std::vector<std::string> ollamaModels() const override { return ollamaModels_; }
  void refreshOllamaModels() override;
  void runOllamaBridge(const std::string& model) override;

  bool onDeviceAssistantAvailable() const override { return onDeviceAssistantAvailable_; }
  std::string onDeviceAssistantStatus() const override { return onDeviceAssistantStatus_; }
  const std::vector<kit::OnDeviceChatMessage>& onDeviceMessages() const override { return onDeviceMessages_; }
  bool onDeviceBusy() const override { return onDeviceBusy_; }
  void sendOnDeviceAssistant(const std::string& text) override;

  std::string reloadMCPClients() override;
  std::optional<std::string> lastReloadMessage() const override { return lastReloadMessage_; }

  std::vector<kit::WorkflowSnapshot> workflows() const override { return workflows_; }
  std::vector<kit::WorkflowSnapshot> pendingWorkflows() const override { return pendingWorkflows_; }
  void acceptPendingWorkflow(const std::string& id) override;
  void discardPendingWorkflow(const std::string& id) override;
  void runWorkflow(const std::string& id) override;
  void setWorkflowSchedule(const std::string& id, kit::WorkflowScheduleKind kind,
                           std::optional<std::chrono::system_clock::time_point> startAt,
                           std::optional<double> every) override;
  void renameWorkflow(const std::string& id, const std::string& name) override;
  void deleteWorkflow(const std::string& id) override;
  void setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                           const std::string& value) override;
  void moveWorkflowStep(const std::string& id, int64_t step, int64_t to) override;
  void deleteWorkflowStep(const std::string& id, int64_t step) override;
  void createWorkflowFromActivity(const std::vector<kit::Uuid>& entries,
                                  const std::optional<std::string>& name) override;
  void mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) override;

  std::optional<kit::AccountSnapshot> account() const override { return account_; }
  std::vector<kit::GalleryPost> galleryPosts() const override { return galleryPosts_; }
  std::optional<std::string> lastCommunityError() const override { return lastCommunityError_; }
  void registerAccount(const std::string& displayName, const std::string& email, const std::string& password) override;
  void loginAccount(const std::string& email, const std::string& password) override;
  void logoutAccount() override;
  void deleteAccount() override;
  void publishWorkflowToGallery(const std::string& workflowId) override;
  void reportGalleryPost(const std::string& postId, kit::GalleryReportReason reason) override;
  void blockGalleryCreator(const std::string& creatorId) override;

 private:
  // What queued work holds instead of the service: it finds nothing once
  // the service is gone. Only read on the main thread.
  using Self = std::weak_ptr<LiveAgentService*>;

  // Assigns only a different value, and remembers that something changed.
  template <typename T, typename V>
  void publish(T& field, V&& value) {
    if (field == value) return;
    field = std::forward<V>(value);
    changed_ = true;
  }
  // Tells the observers once for everything published since the last call.
  void flushChanges();
  void mirrorAssistant();
  void mirrorMessages(const std::vector<kit::OnDeviceChatMessage>& messages);
  std::vector<kit::WorkflowSnapshot> cachedWorkflows(const std::vector<QORVELUIWorkflow>& rows);
  bool isConnected(const std::string& clientId) const;
  // The community operations' common ending.
  void settleCommunity(std::optional<std::string> error);
  void finishReload(const std::map<std::string, std::string>& errors, const std::string& message);
  void finishConfigure(const std::string& clientId, const std::expected<std::string, ConfigError>& outcome);
  void finishClientMessage(const std::string& message);
  void revealOrOpen(const std::string& clientId, bool reveal);
  // With the desktop's opener, off the main thread; an alert titled `title`
  // names the path when nothing could show it.
  void showOnDesktop(const std::string& path, const std::string& title);
  // Runs the job in the background, then `report` with its outcome on the
  // main queue while the service exists.
  template <typename Job, typename Report>
  void inBackground(Job job, Report report);

  // Declared first, released last: makeLive's own parts.
  std::shared_ptr<void> owned_;
  Dependencies deps_;
  std::shared_ptr<LiveAgentService*> self_;

  kit::AgentStatus status_ = kit::AgentStatus::offline;
  // The first refresh that found the stop on: it outlasts every screen that
  // shows the stopped session's clock.
  std::optional<std::chrono::system_clock::time_point> emergencyStoppedAt_;
  bool isServerRunning_ = false;
  std::string mcpHTTPURL_;
  std::string mcpHTTPNoPath_;
  std::vector<kit::SessionSnapshot> sessions_;
  std::vector<kit::ActivityEntry> activity_;
  std::vector<kit::ConfirmationRequest> pendingConfirmations_;
  // What pendingConfirmations_ was made from: a question's text is converted
  // again only when a snapshot brings another.
  std::vector<QORVELUIConfirmation> confirmationRows_;
  kit::MCPClient confirmationClient_;
  std::vector<kit::SystemPermission> systemPermissions_;
  std::vector<kit::ToolDescriptor> tools_;
  std::vector<kit::MCPClient> clients_;
  std::vector<kit::WorkflowSnapshot> workflows_;
  std::vector<kit::WorkflowSnapshot> pendingWorkflows_;
  std::vector<kit::FolderRule> folders_;
  bool compactReadTextEnabled_ = false;
  bool autoAcceptCookiesEnabled_ = true;
  std::optional<std::string> lastReloadMessage_;
  std::vector<std::string> ollamaModels_;
  bool onDeviceAssistantAvailable_ = false;
  std::string onDeviceAssistantStatus_;
  std::vector<kit::OnDeviceChatMessage> onDeviceMessages_;
  bool onDeviceBusy_ = false;
  std::optional<kit::AccountSnapshot> account_;
  std::vector<kit::GalleryPost> galleryPosts_;
  std::optional<std::string> lastCommunityError_;
  std::string configPath_;

  std::optional<ServiceBridge::ChangeToken> changeToken_;
  std::optional<uint64_t> assistantToken_;
  std::unique_ptr<RepeatingTimers::Timer> monitoringTimer_;
  std::unique_ptr<RepeatingTimers::Timer> connectionWatch_;
  int watchTicksLeft_ = 0;
  std::map<std::string, std::string> connectionFeedback_;
  std::set<std::string> configuringClients_;
  bool reloadingClients_ = false;
  struct CachedWorkflow {
    std::string revision;
    kit::WorkflowSnapshot snapshot;
  };
  std::map<std::string, CachedWorkflow> workflowCache_;
  bool changed_ = false;

};

template <typename Job, typename Report>
void LiveAgentService::inBackground(Job job, Report report) {
  Self self = self_;
  deps_.background->post([self, job = std::move(job), report = std::move(report)]() mutable {
    auto outcome = job();
    MainQueue::post([self, report = std::move(report), outcome = std::move(outcome)]() mutable {
      if (auto service = self.lock()) report(**service, std::move(outcome));
    });
  });
}

}  // namespace nurlo
