/*
 * Chooses between two ready texts by the emergency stop's state when asked, not when the token
 * fired.
 */
#include "security/stopped_call_text.h"

#include <utility>

#include "security/emergency_stop.h"

namespace nurlo {

std::string stoppedCallText(std::string byEmergencyStop, std::string byCancellation) {
  return EmergencyStop::shared().isActive() ? std::move(byEmergencyStop) : std::move(byCancellation);
}

}  // namespace nurlo
