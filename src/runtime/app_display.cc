#include "runtime/app_display.h"

#include <atomic>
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

namespace {

std::atomic<bool> shown{true};

}  // namespace

bool windowsShown() { return shown.load(); }

void prepare() {
  auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
  };
  if (available(lookup)) return;
  shown = false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  warn("no display; the app keeps serving MCP on its loopback port without windows.");
}

}  // namespace nurlo::AppDisplay
