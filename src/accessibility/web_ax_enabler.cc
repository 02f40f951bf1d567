/*
 * Remembers which process ids were switched on, so the first call for a pid does the two writes
 * and the pause.
 */
#include "accessibility/web_ax_enabler.h"

#include <chrono>

#include "accessibility/ax_attributes.h"
#include "platform/platform.h"

namespace nurlo {

WebAXEnabler& WebAXEnabler::shared() {
  static WebAXEnabler enabler;
  return enabler;
}

void WebAXEnabler::enable(pid_t pid) {
  {
    // The insert claims the pid under the lock; the slow part runs after its release.
    MutexLock guard(lock_);
    if (!enabled_.insert(pid).second) return;
  }
  Platform& desktop = platform();
  AXElement app = axApplicationElement(pid);
  (void)desktop.accessibility().setAttributeValue(app, "AXManualAccessibility", AXValue(true));
  (void)desktop.accessibility().setAttributeValue(app, "AXEnhancedUserInterface", AXValue(true));
  desktop.clock().sleepFor(std::chrono::milliseconds(80));
}

}  // namespace nurlo
