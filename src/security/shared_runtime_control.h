// The emergency-stop marker ~/.nurlo/runtime/emergency-stop, through which a
// stop tripped in one process is honoured by every other.
#pragma once

#include <string>

namespace nurlo::SharedRuntimeControl {

std::string emergencyStopMarkerPath();

// Whether the marker exists; its content is never read. Looked up unless a
// serviced watch of its folder saw no change since the last look-up.
bool emergencyStopActive();

// On writes the marker (the trip time and a line feed) as a private file;
// off removes it. Errors are not reported to the user: the answer says only
// whether the marker now stands as asked.
bool setEmergencyStop(bool on);

}  // namespace nurlo::SharedRuntimeControl
