// The application tools: list the running Dock applications, and activate,
// hide or politely quit one named by name or bundle identifier.
#pragma once

#include <string>

#include "support/tool_text.h"

namespace nurlo {

// One line per regular application, sorted by name (upper case first):
// name, a tab, "bundle=…", a tab, "pid=…", and " [front]" for the active one.
ToolText appsList();

// Each matches like resolveApp (an empty text is the frontmost application)
// and answers one sentence, "No running application matching …" included.
ToolText appsActivate(const std::string& nameOrBundleId);
ToolText appsHide(const std::string& nameOrBundleId);
ToolText appsQuit(const std::string& nameOrBundleId);

}  // namespace nurlo
