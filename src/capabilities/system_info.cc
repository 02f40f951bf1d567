/*
 * Builds a plain text report on the machine and this server's switches in two steps.
 * gatherSystemFacts does all the asking, of the system, the platform layer, the active
 * configuration and the emergency stop, and describeSystem formats the result from the facts
 * alone. A new entry therefore usually needs a field, a line that fills it and a line that prints
 * it.
 */
#include "capabilities/system_info.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdlib>

#include "config/server_config.h"
#include "platform/platform.h"
#include "security/emergency_stop.h"
#include "support/number_text.h"
#include "support/utf8_text.h"

namespace nurlo {

namespace {

// "6.1.0-18-amd64" or "23.4.0": the first three numbers, missing ones 0.
SystemFacts::Version versionFrom(const std::string& release) {
  long parts[3] = {0, 0, 0};
  const char* at = release.c_str();
  for (long& part : parts) {
    char* end = nullptr;
    // For "6.1.0-18-amd64" the reads give 6, 1 and 0, the last ending at the dash. "6.1-rc" stops
    // after 1 and leaves the third number 0; text without leading digits gives 0 for the first and
    // stops there.
    part = std::strtol(at, &end, 10);
    if (end == at || *end != '.') break;
    at = end + 1;
  }
  return {parts[0], parts[1], parts[2]};
}

// Cuts toward zero instead of rounding: 1512.5 points print as 1512.
std::string screenSize(double points) { return std::to_string(static_cast<long long>(std::trunc(points))); }

}  // namespace

SystemFacts gatherSystemFacts() {
  SystemFacts facts;
  utsname names{};
  if (uname(&names) == 0) {
    std::string machine = names.machine;
    // A name that repair would alter is not valid text, so it is left unset and the report says
    // "unknown".
    if (Utf8Text::repaired(machine) == machine) facts.machine = machine;
    facts.version = versionFrom(names.release);
  }
  Platform& desktop = platform();
  for (const Display& display : desktop.displays().activeDisplays()) {
    facts.screens.push_back({display.frame.size.width, display.frame.size.height, display.backingScale});
  }
  if (auto front = desktop.workspace().frontmostApplication()) {
    facts.frontmost = SystemFacts::Application{front->localizedName, front->bundleIdentifier, front->pid};
  }
  facts.accessibilityTrusted = desktop.accessibility().isProcessTrusted(false);
  facts.screenRecordingGranted = desktop.screenCapture().preflightAccess();
  // One copy serves all three switches, so they come from the same configuration even if the
  // active one is replaced meanwhile.
  ServerConfig config = activeConfig();
  facts.shellEnabled = config.policy.shellEnabled;
  facts.audioEnabled = config.policy.audioEnabled;
  facts.coordinateInputEnabled = config.policy.coordinateInputEnabled;
  facts.emergencyStop = EmergencyStop::shared().isActive();
  return facts;
}

std::string describeSystem(const SystemFacts& facts) {
  auto enabled = [](bool value) { return value ? "enabled" : "disabled"; };
  std::string text = "macos=" + std::to_string(facts.version.major) + "." + std::to_string(facts.version.minor) + "." +
                     std::to_string(facts.version.patch) + "\n";
  text += "arch=" + facts.machine.value_or("unknown") + "\n";
  // Without screens a blank line stands where the display lines would be.
  if (facts.screens.empty()) {
    text += "\n";
  } else {
    for (std::size_t index = 0; index < facts.screens.size(); ++index) {
      const auto& screen = facts.screens[index];
      text += "display " + std::to_string(index) + ": " + screenSize(screen.width) + "x" + screenSize(screen.height) +
              " scale=" + NumberText::decimal(screen.scale) + "\n";
    }
  }
  // Fixed text, like the volume and speech lines: no fact is gathered for it.
  text += "battery=see System Settings\n";
  text += "volume=see System Settings\n";
  if (facts.frontmost) {
    const auto& app = *facts.frontmost;
    // The bundle identifier is optional; without one the process is named by number, as in
    // "frontmost=? (pid 412)" when the name is missing too.
    std::string owner = app.bundleIdentifier ? *app.bundleIdentifier : "pid " + std::to_string(app.pid);
    text += "frontmost=" + app.name.value_or("?") + " (" + owner + ")\n";
  } else {
    text += "frontmost=none\n";
  }
  text += std::string("accessibility=") + (facts.accessibilityTrusted ? "granted" : "missing") + "\n";
  text += std::string("screen_recording=") + (facts.screenRecordingGranted ? "granted" : "missing_or_unknown") + "\n";
  text += "speech=see System Settings\n";
  text += std::string("shell=") + enabled(facts.shellEnabled) + "\n";
  text += std::string("audio=") + enabled(facts.audioEnabled) + "\n";
  text += std::string("coordinate_input=") + enabled(facts.coordinateInputEnabled) + "\n";
  // The last line has no newline, so a line added after it must bring its own separator.
  text += std::string("emergency_stop=") + (facts.emergencyStop ? "on" : "off");
  return text;
}

std::string systemInfo() { return describeSystem(gatherSystemFacts()); }

}  // namespace nurlo
