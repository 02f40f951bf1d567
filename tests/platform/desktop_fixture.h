// Scene fixtures of the simulated desktop, on virtual time.
#pragma once

#include <memory>
#include <string>

#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"
#include "testing/build_paths.h"

namespace nurlo::testing {

inline std::string sceneFixture(const std::string& name) {
  return std::string(nurlo::testing::testSourceDir()) + "/platform/fixtures/" + name;
}

// A desktop loaded from tests/platform/fixtures/<name>, installed as the
// process's platform for the fixture's lifetime.
struct DesktopFixture {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop;
  std::unique_ptr<ScopedPlatform> scope;

  explicit DesktopFixture(const std::string& name = "desktop.json")
      : desktop(SimulatedDesktop::fromSceneFile(sceneFixture(name), clock).value()),
        scope(std::make_unique<ScopedPlatform>(desktop)) {}
};

}  // namespace nurlo::testing
