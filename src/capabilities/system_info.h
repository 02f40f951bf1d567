// The machine described in a few lines: system, displays, permissions and
// the capability switches.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nurlo {

// What the description is made from, gathered at the moment of the call.
struct SystemFacts {
  struct Version {
    long major = 0, minor = 0, patch = 0;
  };
  struct Screen {
    double width = 0, height = 0, scale = 1;
  };
  struct Application {
    std::optional<std::string> name;
    std::optional<std::string> bundleIdentifier;
    long pid = 0;
  };
  Version version;
  std::optional<std::string> machine;  // none when unknown
  std::vector<Screen> screens;
  std::optional<Application> frontmost;
  bool accessibilityTrusted = false;
  bool screenRecordingGranted = false;
  bool shellEnabled = false;
  bool audioEnabled = false;
  bool coordinateInputEnabled = false;
  bool emergencyStop = false;
};

// The facts of this process and machine now.
SystemFacts gatherSystemFacts();

// The lines of the description, joined by line feeds.
std::string describeSystem(const SystemFacts& facts);

std::string systemInfo();

}  // namespace nurlo
