// Policy: turns a tool call into the context policy judges, and judges it
// (allow, deny, or ask the user) in one fixed order of checks.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/types.h"
#include "security/action_context.h"
#include "security/policy_decision.h"
#include "security/target_resolver.h"
#include "session/session_manager.h"

namespace nurlo::PolicyEngine {

// Tools whose every call is asked anew: no grant ever covers them.
const std::set<std::string>& nonGrantableTools();

// The context of a call, or none for a tool without a profile. The second
// form asks the given resolver instead of the process's.
std::optional<ActionContext> context(const std::string& tool, const std::optional<mcp::Value>& arguments);
std::optional<ActionContext> context(const std::string& tool, const std::optional<mcp::Value>& arguments,
                                     TargetResolver& resolver);

// "tool:" + tool, then "|path:" + each path, else "|app:" + the app's key.
// A grant for one set of paths covers no other.
std::string grantToken(const std::string& tool, const std::optional<AppIdentity>& app,
                       const std::vector<std::string>& paths);

// SHA-256 of the call's canonical text: tool, app key, path, then every
// argument in key order.
std::string fingerprint(const std::string& tool, const std::optional<AppIdentity>& app,
                        const std::optional<std::string>& path, const std::optional<mcp::Value>& arguments);
// The fingerprint of the call the context stands for (64 lower-case hex
// digits): taken when a confirmation needs it, not for every call.
std::string fingerprint(const ActionContext& context);

// Whether the context of any tool's call is made from an argument of that
// name (its target application, element, window, point or paths).
bool judgesArgument(std::string_view name);

// The decision for one call of the session. Reads the active configuration,
// the emergency stop, the session's action count and grants.
PolicyDecision evaluate(const ActionContext& context, const MCPSession& session);

// What a confirmation shows of the code, address or script a call would run,
// whole however long: a shell command, the address of fetch and navigate
// calls, an adapter call's application, operation and values; none for
// other tools.
std::optional<std::string> runPreview(const std::string& tool, const std::optional<mcp::Value>& arguments);

}  // namespace nurlo::PolicyEngine
