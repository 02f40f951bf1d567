// How the live dashboard service turns one runtime snapshot into the
// dashboard's models: pure functions, so each rule can be read and tested on
// its own, apart from the service's timers and publishing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/activity_entry.h"
#include "kit/agent_status.h"
#include "kit/confirmation_request.h"
#include "kit/folder_rule.h"
#include "kit/mcp_client.h"
#include "kit/session_snapshot.h"
#include "kit/system_permission.h"
#include "kit/tool_descriptor.h"
#include "kit/uuid.h"
#include "kit/workflow_snapshot.h"
#include "platform/speech_recognition.h"
#include "runtime/qorvel_app_bridge.h"
#include "runtime/qorvel_ui_state.h"

namespace nurlo::SnapshotConversion {

// Stopped, else waiting confirmations, else paused, else a running tool,
// else ready.
kit::AgentStatus status(const QORVELUIState& state);

// The client of this process's current session: it asks for the
// confirmations that name no client of their own.
kit::MCPClient processClient(const QORVELUIState& state);

// A connected client that no set-up row stands for, a worker's or one of the
// application's listener, named as it reported itself; nothing to set up.
kit::MCPClient reportedClientRow(const std::string& reportedName);
// The on-device assistant's row, first among the clients.
kit::MCPClient assistantRow(bool available, const std::string& statusLine);

// A UUID text (either letter case) as read; any other text as the stable
// identifier made from it, so the row keeps its identity across refreshes.
kit::Uuid identifier(const std::string& text);

std::vector<kit::SessionSnapshot> sessions(const QORVELUIState& state);

// Newest first. Records of one tool in one second with one duration share
// their id text, so each id is made from that text and the record's place
// among the records with it (counted from the oldest), keeping the rows
// apart and each row's identity fixed while newer records arrive.
std::vector<kit::ActivityEntry> activity(const std::vector<QORVELUIAudit>& records);
kit::ActivityEntry::Result activityResult(const QORVELUIAudit& record);

// The card names the client that asked: the request's own, else the
// process's.
kit::ConfirmationRequest confirmation(const QORVELUIConfirmation& request, const kit::MCPClient& processClient);

// Accessibility, Screen Recording and Speech Recognition, in that order.
std::vector<kit::SystemPermission> permissions(const QORVELUIState& state, SpeechAuthorizationStatus speech);

// A tool as the tools screen lists it, from its summary.
kit::ToolDescriptor tool(const std::string& name, const QORVELAppBridge::ToolSummary& summary);

kit::FolderRule folder(const QORVELUIFolderRule& rule);

kit::WorkflowSnapshot workflowSnapshot(const QORVELUIWorkflow& workflow);

}  // namespace nurlo::SnapshotConversion
