// What one row of the permission list says about a permission, and which
// of its two buttons it offers.
#pragma once

#include <string>

#include "kit/system_permission.h"
#include "ui/design/system_color.h"

namespace nurlo::ui {

struct PermissionRowModel {
  explicit PermissionRowModel(const kit::SystemPermission& permission);

  std::string stateWord;      // "Granted", "Not granted", "Not requested"
  Tint stateTint;             // icon and state word
  std::string requiredWord;   // "Required" or "Optional"
  std::string withoutLine;    // "Without it: …"
  bool showsButtons;          // "Continue" and "Open System Settings"
  bool settingsEnabled;       // only with an address to open
  std::string accessibleLabel;
};

}  // namespace nurlo::ui
