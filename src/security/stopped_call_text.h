// The words of a tool call whose stop token fired. The token fires for the
// emergency stop and for the client's own cancellation alike (its
// notifications/cancelled, a closed connection, a time-out), and a user who
// never touched the stop must not read that they did.
#pragma once

#include <string>

namespace nurlo {

// `byEmergencyStop` while the emergency stop is on, else `byCancellation`.
std::string stoppedCallText(std::string byEmergencyStop, std::string byCancellation);

}  // namespace nurlo
