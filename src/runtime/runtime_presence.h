// Presence markers: how server processes announce themselves to the
// application and to `nurlo reload`, and how those find and signal them.
#pragma once

#include <optional>
#include <string>

namespace nurlo::RuntimePresence {

// Writes this process's marker without a client name.
void markRunning();
// Removes this process's marker.
void markStopped();
// Writes this process's marker naming the client.
void writeOwnMarker(const std::optional<std::string>& clientName);

}  // namespace nurlo::RuntimePresence
