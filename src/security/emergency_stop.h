// The emergency stop: blocks new actions in every process and cancels the
// running ones.
#pragma once

#include <mutex>

namespace nurlo {

class EmergencyStop {
 public:
  static EmergencyStop& shared();

  // This process's flag, or the shared marker file in the runtime folder.
  bool isActive() const;

 private:
  EmergencyStop() = default;
  mutable std::mutex lock_;
  bool active_ = false;
};

namespace SharedRuntimeControl {
// The marker file "emergency-stop" in ~/.nurlo/runtime exists.
bool emergencyStopActive();
}  // namespace SharedRuntimeControl

// Watches for Control-Option-Shift-Escape and trips the stop.
void installEmergencyStopHotKey();

}  // namespace nurlo
