// What the action context asks the desktop about a call's targets: which
// application a name, an element, a window or a screen point belongs to,
// whether an element is a password field, and how a path's volume compares
// names. One interface so policy can be judged against any desktop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "security/app_identity.h"

namespace nurlo {

class TargetResolver {
 public:
  virtual ~TargetResolver() = default;

  // The running application the text names, or for an absent or empty text
  // the frontmost one; a text naming nothing running gives an identity built
  // from the text alone.
  virtual std::optional<AppIdentity> resolveApp(const std::optional<std::string>& text) = 0;
  virtual std::optional<AppIdentity> frontmostApp() = 0;
  // The owner of a live element or window id; none for a stale or unknown id.
  virtual std::optional<AppIdentity> appOfElement(int64_t id) = 0;
  // Whether a live element id is a secure text field.
  virtual bool isSecureElement(int64_t id) = 0;
  // The application whose window is topmost at the screen point.
  virtual std::optional<AppIdentity> appAtPoint(double x, double y) = 0;
  virtual bool isOnCaseInsensitiveVolume(const std::string& path) = 0;
};

// The process's resolver, backed by the platform.
std::shared_ptr<TargetResolver> targetResolver();

// Replaces the process's resolver; none puts the desktop one back (tests).
void setTargetResolver(std::shared_ptr<TargetResolver> resolver);

// The identity built from a name alone: the text as name, and as bundle id
// when it holds a full stop.
AppIdentity identityFromText(const std::string& text);

}  // namespace nurlo
