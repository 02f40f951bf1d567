// One refresh: a fresh snapshot turned into every published value.
#include <algorithm>
#include <set>

#include "app/live_agent_service/live_agent_service.h"
#include "app/live_agent_service/snapshot_conversion.h"
#include "assistant/on_device_assistant.h"
#include "community/account_vault.h"
#include "community/gallery_catalog.h"
#include "platform/speech_recognition.h"
#include "runtime/client_setup_recovery.h"

namespace nurlo {

namespace Convert = SnapshotConversion;

void LiveAgentService::refresh() {
  QORVELUIState state = deps_.bridge->snapshot();
  publish(isServerRunning_, state.serverRunning);
  publish(mcpHTTPURL_, state.httpEndpoint);
  publish(mcpHTTPNoPath_, state.httpNoPath);
  publish(compactReadTextEnabled_, state.compactReadTextEnabled);
  publish(autoAcceptCookiesEnabled_, state.autoAcceptCookiesEnabled);
  publish(status_, Convert::status(state));
  if (!state.emergencyStop) publish(emergencyStoppedAt_, std::nullopt);
  else if (!emergencyStoppedAt_) publish(emergencyStoppedAt_, std::chrono::system_clock::now());
  const kit::MCPClient processClient = Convert::processClient(state);

  OnDeviceAssistant& assistant = *deps_.assistant;
  assistant.refreshAvailability();
  publish(onDeviceAssistantAvailable_, assistant.available());
  publish(onDeviceAssistantStatus_, assistant.statusLine());

  std::vector<kit::MCPClient> clients{Convert::assistantRow(assistant.available(), assistant.statusLine())};
  // One rule for every connected client, a worker's or the application's
  // own listener's: a client the set-up knows marks its row, any other gets
  // a row of its own, named as it reported itself, counted like the rest.
  std::vector<std::string> connected = state.activeClientNames;
  for (const std::string& name : state.listenerClientNames) {
    connected.push_back(ClientSetupRecovery::clientIDForReportedName(name).value_or(name));
  }
  for (kit::MCPClient& row : deps_.clientSetup->clients(connectionFeedback_, connected)) {
    clients.push_back(std::move(row));
  }
  for (const std::string& name : connected) {
    if (std::ranges::find(clients, name, &kit::MCPClient::id) == clients.end()) {
      clients.push_back(Convert::reportedClientRow(name));
    }
  }
  publish(clients_, std::move(clients));
  publish(sessions_, Convert::sessions(state));
  publish(activity_, Convert::activity(state.audit));

  if (state.confirmations != confirmationRows_ || processClient != confirmationClient_) {
    std::vector<kit::ConfirmationRequest> confirmations;
    confirmations.reserve(state.confirmations.size());
    for (const QORVELUIConfirmation& request : state.confirmations) {
      confirmations.push_back(Convert::confirmation(request, processClient));
    }
    publish(pendingConfirmations_, std::move(confirmations));
    confirmationRows_ = std::move(state.confirmations);
    confirmationClient_ = processClient;
  }
  publish(systemPermissions_, Convert::permissions(state, deps_.speech->authorizationStatus()));

  // The tool table and the folder rules come from this process's
  // configuration, read once, so they are built once too.
  if (tools_.empty()) {
    std::vector<kit::ToolDescriptor> tools;
    for (const std::string& name : deps_.bridge->toolNames()) {
      if (auto summary = deps_.bridge->toolSummary(name)) tools.push_back(Convert::tool(name, *summary));
    }
    publish(tools_, std::move(tools));
  }
  if (folders_.empty()) {
    std::vector<kit::FolderRule> folders;
    for (const QORVELUIFolderRule& rule : deps_.bridge->folderRules()) folders.push_back(Convert::folder(rule));
    publish(folders_, std::move(folders));
  }

  publish(workflows_, cachedWorkflows(state.workflows));
  publish(pendingWorkflows_, cachedWorkflows(state.pendingWorkflows));
  publish(account_, deps_.vault->snapshot());
  publish(galleryPosts_, deps_.gallery->visiblePosts());

  std::set<std::string> present;
  for (const auto* rows : {&state.workflows, &state.pendingWorkflows}) {
    for (const QORVELUIWorkflow& row : *rows) present.insert(row.id);
  }
  std::erase_if(workflowCache_, [&](const auto& entry) { return !present.contains(entry.first); });
  flushChanges();
}

// Converting a workflow is the costly part of a refresh, and its revision
// says whether anything in it changed.
std::vector<kit::WorkflowSnapshot> LiveAgentService::cachedWorkflows(const std::vector<QORVELUIWorkflow>& rows) {
  std::vector<kit::WorkflowSnapshot> snapshots;
  snapshots.reserve(rows.size());
  for (const QORVELUIWorkflow& row : rows) {
    auto cached = workflowCache_.find(row.id);
    if (cached == workflowCache_.end() || cached->second.revision != row.revision) {
      CachedWorkflow entry{row.revision, Convert::workflowSnapshot(row)};
      if (cached == workflowCache_.end()) cached = workflowCache_.emplace(row.id, std::move(entry)).first;
      else cached->second = std::move(entry);
    }
    snapshots.push_back(cached->second.snapshot);
  }
  return snapshots;
}

}  // namespace nurlo
