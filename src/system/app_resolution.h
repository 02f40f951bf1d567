// Turning an application named by an agent into a running application, and
// opening an installed one.
#pragma once

#include <optional>
#include <string>

#include "platform/workspace.h"
#include "support/tool_text.h"

namespace nurlo {

// The running application whose bundle identifier or name equals the text,
// ignoring case (bundle identifier first, for each application in the
// system's order); the frontmost application when the text is absent or empty.
std::optional<RunningApplication> resolveApp(const std::optional<std::string>& nameOrBundleId);

// Opens the application with this bundle identifier, path or bundle name and
// answers a sentence for the agent: "Launched …", "Could not find
// application: …" or "Failed to launch …: …".
ToolText launchApp(const std::string& name);

}  // namespace nurlo
