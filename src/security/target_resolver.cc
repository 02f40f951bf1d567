/*
 * Answers questions about a call's target from the running desktop. Element ids go through the
 * element registry to a live element, then to its process id, and from there to an application
 * identity; screen points join the same path after a hit test. A lookup that fails on the way
 * gives none. The resolver in use is one shared object behind a lock, which can be swapped while
 * the process runs.
 */
#include "security/target_resolver.h"

#include <variant>

#include "accessibility/element_registry.h"
#include "platform/platform.h"
#include "security/path_canonicalization.h"
#include "security/secure_field.h"
#include "support/thread_annotations.h"
#include "system/app_resolution.h"

namespace nurlo {

AppIdentity identityFromText(const std::string& text) {
  AppIdentity identity;
  identity.name = text;
  // "org.gnome.Maps" fills both name and bundle id, while "Maps" fills the name alone.
  if (text.find('.') != std::string::npos) identity.bundleId = text;
  return identity;
}

namespace {

std::optional<AXElement> liveElement(int64_t id) {
  auto lookup = ElementRegistry::shared().lookUp(id);
  if (auto* live = std::get_if<ElementRegistry::Live>(&lookup)) return live->element;
  return std::nullopt;
}

// Asks the process's platform and element registry.
class DesktopTargetResolver : public TargetResolver {
 public:
  std::optional<AppIdentity> resolveApp(const std::optional<std::string>& text) override {
    if (auto running = nurlo::resolveApp(text)) return AppIdentity::from(*running);
    // Reached when nothing running matched; without a text there is nothing to build an identity
    // from.
    if (!text || text->empty()) return std::nullopt;
    return identityFromText(*text);
  }
  std::optional<AppIdentity> frontmostApp() override {
    auto front = platform().workspace().frontmostApplication();
    if (!front) return std::nullopt;
    return AppIdentity::from(*front);
  }
  std::optional<AppIdentity> appOfElement(int64_t id) override {
    auto element = liveElement(id);
    if (!element) return std::nullopt;
    auto pid = platform().accessibility().processId(*element);
    if (!pid) return std::nullopt;
    return identityOfProcess(*pid);
  }
  // A stale or unknown id answers false, just like a live element that is no password box.
  bool isSecureElement(int64_t id) override {
    auto element = liveElement(id);
    return element && isSecureField(*element);
  }
  std::optional<AppIdentity> appAtPoint(double x, double y) override {
    Platform& desktop = platform();
    Accessibility& accessibility = desktop.accessibility();
    AXElement systemWide = accessibility.systemWideElement();
    // Set before the hit test, which goes through this element and would otherwise wait under the
    // default timeout.
    accessibility.setMessagingTimeout(systemWide, 0.5);
    auto hit = accessibility.elementAtPosition(systemWide, static_cast<float>(x), static_cast<float>(y));
    if (!hit) return std::nullopt;
    auto pid = accessibility.processId(*hit);
    if (!pid) return std::nullopt;
    return identityOfProcess(*pid);
  }
  // A process the workspace doesn't list is known by its pid alone.
  static AppIdentity identityOfProcess(pid_t pid) {
    if (auto running = platform().workspace().runningApplication(pid)) return AppIdentity::from(*running);
    return AppIdentity{std::nullopt, std::nullopt, std::nullopt, static_cast<int32_t>(pid)};
  }
  bool isOnCaseInsensitiveVolume(const std::string& path) override {
    return PathCanonicalization::isOnCaseInsensitiveVolume(path);
  }
};

Mutex resolverLock;
// Built on first use; the reference may only be used while the lock is held, so callers copy or
// replace the pointer under it.
std::shared_ptr<TargetResolver>& installedResolver() REQUIRES(resolverLock) {
  static std::shared_ptr<TargetResolver> resolver = std::make_shared<DesktopTargetResolver>();
  return resolver;
}

}  // namespace

// The caller gets a share of ownership, so a resolver replaced in the middle of a call lives until
// that call lets go of it.
std::shared_ptr<TargetResolver> targetResolver() {
  MutexLock guard(resolverLock);
  return installedResolver();
}

void setTargetResolver(std::shared_ptr<TargetResolver> resolver) {
  MutexLock guard(resolverLock);
  installedResolver() = resolver ? std::move(resolver) : std::make_shared<DesktopTargetResolver>();
}

}  // namespace nurlo
