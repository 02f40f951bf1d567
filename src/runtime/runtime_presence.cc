/*
 * Gives these presence and reload functions empty bodies, so calling them changes nothing.
 */
#include "runtime/runtime_presence.h"

namespace nurlo::RuntimePresence {

void markRunning() {}
void markStopped() {}
void writeOwnMarker(const std::optional<std::string>&) {}

}  // namespace nurlo::RuntimePresence

namespace nurlo {

void reloadWorkers() {}

}  // namespace nurlo
