// The sample state the preview service starts with: a session acting in
// Safari, a blocked read, a coordinate fallback, a missing permission, a
// scheduled workflow with a failed run, a capture waiting to be accepted and
// a client with a connection error. Each value is built once per process, on
// first use, so every preview service shares its ids and times.
#pragma once

#include <string>
#include <vector>

#include "kit/activity_entry.h"
#include "kit/confirmation_request.h"
#include "kit/folder_rule.h"
#include "kit/gallery_post.h"
#include "kit/mcp_client.h"
#include "kit/session_snapshot.h"
#include "kit/system_permission.h"
#include "kit/tool_descriptor.h"
#include "kit/workflow_snapshot.h"

namespace nurlo::ui::PreviewSamples {

const kit::MCPClient& claudeDesktop();
const kit::MCPClient& claudeCode();
const kit::SessionSnapshot& liveSession();
const kit::ConfirmationRequest& shellRequest();
const kit::ConfirmationRequest& fileRequest();
const kit::ConfirmationRequest& cleanupRequest();
const std::vector<kit::ActivityEntry>& activityFixture();  // newest first
const std::vector<kit::SystemPermission>& permissionFixture();
const std::vector<kit::ToolDescriptor>& toolFixture();
const std::vector<kit::WorkflowSnapshot>& workflowFixture();
const std::vector<kit::WorkflowSnapshot>& pendingWorkflowFixture();
const std::vector<kit::FolderRule>& folderFixture();

// Built anew for every service.
std::vector<kit::MCPClient> clientRows();
kit::GalleryPost galleryPost();

// The portfolio page the sample workflow opens.
inline constexpr const char* kPortfolioAddress = "https://finance.yahoo.com/portfolios";

// The user's home folder, as the preview's paths start with it.
std::string home();

}  // namespace nurlo::ui::PreviewSamples
