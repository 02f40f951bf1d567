// Whether the application must be reopened as its packaged bundle: a bundle
// started some other way than through the system's launcher (say from a
// terminal inside the bundle) hands over to a fresh instance and ends.
#pragma once

#include <optional>
#include <string>

namespace nurlo::AppRelaunch {

// What the decision looks at.
struct Facts {
  bool standardInputFromClient = false;
  std::string serviceName;       // XPC_SERVICE_NAME, empty when absent
  std::string bundleIdentifier;  // empty without a bundle
  std::optional<std::string> bundlePath;  // none when not run from a bundle
};

// This process's facts. The executable never runs from a bundle here, so
// the bundle path is always none and the application stays put.
Facts processFacts();

bool needed(const Facts& facts);

enum class Outcome { stay, relaunched };

// Runs `openTool` with "-n" and the bundle path when a relaunch is needed;
// relaunched only when it ended with status 0. Failures write one line and
// stay.
Outcome relaunchIfNeeded(const Facts& facts, const std::string& openTool = "/usr/bin/open");

}  // namespace nurlo::AppRelaunch
