#include "gateway/tool_gateway.h"

#include "security/mcp_tool_error.h"
#include "security/tool_profiles.h"
#include "server/core_dispatcher.h"
#include "server/server_config.h"

namespace nurlo::ToolGateway {

// Until the full pipeline is in place, only the opt-in capabilities are
// enforced here, so that a switched-off Shell or audio capture never runs.
mcp::CallToolResult run(const mcp::CallToolParams& call) {
  auto profile = ToolProfiles::find(call.name);
  PolicySettings policy = activeConfig().policy;
  if (profile && profile->requiresOptIn == ToolCapability::shell && !policy.shellEnabled) {
    return MCPToolError{MCPToolError::Code::policyDenied,
                        "Shell is disabled. Restart the server with QORVEL_SHELL=1 or set capabilities.shell to true in "
                        "~/.nurlo/config.json.",
                        {{"capability", "shell"}}}
        .result();
  }
  if (profile && profile->requiresOptIn == ToolCapability::audio && !policy.audioEnabled) {
    return MCPToolError{MCPToolError::Code::policyDenied,
                        "Audio capture is disabled. Restart with QORVEL_AUDIO=1 or set capabilities.audio to true.",
                        {{"capability", "audio"}}}
        .result();
  }
  return executeTool(call);
}

}  // namespace nurlo::ToolGateway
