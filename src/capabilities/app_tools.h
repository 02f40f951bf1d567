// The application tools: list the running Dock applications, and activate,
// hide or politely quit one named by name or bundle identifier.
#pragma once

#include <string>

namespace nurlo {

// One line per regular application, sorted by name (upper case first):
// name, a tab, "bundle=…", a tab, "pid=…", and " [front]" for the active one.
std::string appsList();

// Each matches like resolveApp (an empty text is the frontmost application)
// and answers one sentence, "No running application matching …" included.
std::string appsActivate(const std::string& nameOrBundleId);
std::string appsHide(const std::string& nameOrBundleId);
std::string appsQuit(const std::string& nameOrBundleId);

}  // namespace nurlo
