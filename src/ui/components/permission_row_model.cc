/*
 * Turns one permission into the row's finished words, tint and button flags, so the widget has
 * nothing left to decide. The state picks the word and the tint in separate switches, which have
 * to stay in step.
 */
#include "ui/components/permission_row_model.h"

namespace nurlo::ui {

namespace {

std::string stateWordOf(const kit::SystemPermission& permission) {
  switch (permission.state) {
    case kit::SystemPermission::State::granted: return "Granted";
    case kit::SystemPermission::State::denied: return "Not granted";
    case kit::SystemPermission::State::notRequested: return "Not requested";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

Tint stateTintOf(const kit::SystemPermission& permission) {
  switch (permission.state) {
    case kit::SystemPermission::State::granted: return SystemColor::green;
    case kit::SystemPermission::State::denied:
      // A denial stands out only when the permission is required; a denied optional one looks as
      // quiet as one not yet requested.
      return permission.isRequired ? SystemColor::orange : SystemColor::secondary;
    case kit::SystemPermission::State::notRequested: return SystemColor::secondary;
  }
  return SystemColor::secondary;
}

}  // namespace

// The accessible label reads the state word, so that member has to stay declared before it.
PermissionRowModel::PermissionRowModel(const kit::SystemPermission& permission)
    : stateWord(stateWordOf(permission)),
      stateTint(stateTintOf(permission)),
      requiredWord(permission.isRequired ? "Required" : "Optional"),
      withoutLine("Without it: " + permission.without),
      showsButtons(permission.state != kit::SystemPermission::State::granted),
      settingsEnabled(permission.settingsURL.has_value()),
      accessibleLabel(permission.name + ", " + stateWord + ". " + permission.why) {}

}  // namespace nurlo::ui
