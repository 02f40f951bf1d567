#include "platform/platform.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/simulated/simulated_desktop.h"
#include "support/thread_annotations.h"
#include "support/warn.h"

namespace nurlo {
namespace {

Mutex platformLock;
std::shared_ptr<Platform> installed GUARDED_BY(platformLock);
// Platforms replaced while callers may still hold a reference into them are
// kept, never destroyed under a caller's feet.
std::vector<std::shared_ptr<Platform>> retired GUARDED_BY(platformLock);
// Waiting for the first platform; run under the lock as it is installed, so
// no caller gets the platform before they are attached.
std::vector<std::function<void(Platform&)>> pendingAttachments GUARDED_BY(platformLock);
// Why the platform made on first use is not the one asked for (a scene that
// would not load), kept with that platform so a replacement does not carry it.
struct MadeWithProblem {
  const Platform* platform = nullptr;
  std::string problem;
};
std::optional<MadeWithProblem> madeWithProblem GUARDED_BY(platformLock);

void installLocked(std::shared_ptr<Platform> platform) REQUIRES(platformLock) {
  installed = std::move(platform);
  if (!installed) return;
  auto attachments = std::exchange(pendingAttachments, {});
  for (auto& attach : attachments) attach(*installed);
}

std::shared_ptr<SimulatedDesktop> makeSimulatedDesktop(std::optional<std::string>& problem) {
  if (const char* scene = std::getenv("NURLO_SCENE"); scene && *scene) {
    auto desktop = SimulatedDesktop::fromSceneFile(scene);
    if (desktop) return *desktop;
    problem = "cannot load the desktop scene, using the default desktop: " + desktop.error();
    warn(*problem);
  }
  return SimulatedDesktop::makeDefault();
}

std::shared_ptr<Platform> makeDefaultPlatform() REQUIRES(platformLock) {
  std::optional<std::string> problem;
  auto desktop = makeSimulatedDesktop(problem);
  if (problem) madeWithProblem = MadeWithProblem{desktop.get(), std::move(*problem)};
  if (const char* log = std::getenv("NURLO_EVENT_LOG"); log && *log) {
    if (!desktop->mirrorPostedEvents(log)) warn(std::string("cannot write the event log ") + log);
  }
  if (const char* log = std::getenv("NURLO_OVERLAY_LOG"); log && *log) {
    if (!desktop->simulatedOverlay().mirrorCaptions(log)) warn(std::string("cannot write the overlay log ") + log);
  }
  return desktop;
}

}  // namespace

Platform& platform() { return *currentPlatform(); }

std::shared_ptr<Platform> currentPlatform() {
  MutexLock lock(platformLock);
  if (!installed) installLocked(makeDefaultPlatform());
  return installed;
}

std::optional<std::string> platformProblem() {
  MutexLock lock(platformLock);
  if (!madeWithProblem || !installed || installed.get() != madeWithProblem->platform) return std::nullopt;
  return madeWithProblem->problem;
}

void whenPlatformExists(std::function<void(Platform&)> attach) {
  MutexLock lock(platformLock);
  if (!installed) {
    pendingAttachments.push_back(std::move(attach));
    return;
  }
  auto platform = installed;
  lock.unlock();
  attach(*platform);
}

void setPlatform(std::shared_ptr<Platform> replacement) {
  MutexLock lock(platformLock);
  if (installed) retired.push_back(std::move(installed));
  installLocked(std::move(replacement));
}

ScopedPlatform::ScopedPlatform(std::shared_ptr<Platform> replacement) {
  {
    MutexLock lock(platformLock);
    previous_ = installed;
  }
  setPlatform(std::move(replacement));
}

ScopedPlatform::~ScopedPlatform() { setPlatform(std::move(previous_)); }

}  // namespace nurlo
