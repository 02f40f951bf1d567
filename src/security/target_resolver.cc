#include "security/target_resolver.h"

#include <mutex>

#include "security/path_canonicalization.h"

namespace nurlo {

AppIdentity identityFromText(const std::string& text) {
  AppIdentity identity;
  identity.name = text;
  if (text.find('.') != std::string::npos) identity.bundleId = text;
  return identity;
}

namespace {

// Knows no running applications or elements yet: names stand for themselves.
class DesktopTargetResolver : public TargetResolver {
 public:
  std::optional<AppIdentity> resolveApp(const std::optional<std::string>& text) override {
    if (!text || text->empty()) return frontmostApp();
    return identityFromText(*text);
  }
  std::optional<AppIdentity> frontmostApp() override { return std::nullopt; }
  std::optional<AppIdentity> appOfElement(int64_t) override { return std::nullopt; }
  bool isSecureElement(int64_t) override { return false; }
  std::optional<AppIdentity> appAtPoint(double, double) override { return std::nullopt; }
  bool isOnCaseInsensitiveVolume(const std::string& path) override {
    return PathCanonicalization::isOnCaseInsensitiveVolume(path);
  }
};

std::mutex resolverLock;
std::shared_ptr<TargetResolver>& installedResolver() {
  static std::shared_ptr<TargetResolver> resolver = std::make_shared<DesktopTargetResolver>();
  return resolver;
}

}  // namespace

std::shared_ptr<TargetResolver> targetResolver() {
  std::lock_guard guard(resolverLock);
  return installedResolver();
}

void setTargetResolver(std::shared_ptr<TargetResolver> resolver) {
  std::lock_guard guard(resolverLock);
  installedResolver() = resolver ? std::move(resolver) : std::make_shared<DesktopTargetResolver>();
}

}  // namespace nurlo
