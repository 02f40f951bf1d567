#include "runtime/app_display.h"

#include <cstdlib>

#include "support/warn.h"

namespace nurlo::AppDisplay {

bool available(const Lookup& environment) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    auto value = environment(name);
    if (value && !value->empty()) return true;
  }
  return false;
}

void prepare() {
  auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
  };
  if (available(lookup)) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  warn("no display; the app keeps serving MCP on its loopback port without windows.");
}

}  // namespace nurlo::AppDisplay
