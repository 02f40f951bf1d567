/*
 * Walks a first-run guide through its steps and produces the text each one shows. The counter,
 * button title and content are computed from step_ on request, so nothing has to be updated after
 * a move. back() and forward() are the two places that change step_, and their checks keep it from
 * 0 to totalSteps - 1. contentOf() writes the plain steps itself and sends the permission steps to
 * permissionStep(), which looks the row up by id.
 */
#include "ui/screens/onboarding_model.h"

#include <algorithm>

#include "ui/design/brand.h"

namespace nurlo::ui {

OnboardingModel::OnboardingModel(std::vector<kit::SystemPermission> permissions)
    : permissions_(std::move(permissions)) {}

std::string OnboardingModel::counterText() const {
  return "Step " + std::to_string(step_ + 1) + " of " + std::to_string(totalSteps);
}

std::string OnboardingModel::mainButtonTitle() const {
  return isLastStep() ? "Open " + std::string(Brand::shortName) : "Continue";
}

void OnboardingModel::back() {
  if (step_ > 0) --step_;
}

bool OnboardingModel::forward() {
  // Tested before the increment so step_ cannot pass the last index: from 6 it moves to 7 and
  // returns false, at 7 it stays and returns true.
  if (isLastStep()) return true;
  ++step_;
  return false;
}

OnboardingModel::Content OnboardingModel::contentOf(int step) const {
  switch (step) {
    case 0:
      return PlainStep{"Let any AI work on your Mac",
                       "You stay in control. An assistant talks to Nurlo. You watch what it does, you answer "
                       "before anything risky, and you can stop it instantly."};
    case 1:
      // The ids here must equal a row's id exactly; one that matches no row ends in the general
      // "Permission" step.
      return permissionStep("ax");
    case 2:
      return permissionStep("screen");
    case 3:
      return permissionStep("speech");
    case 4:
      return PlainStep{"Emergency stop is Control-Option-Shift-Escape",
                       "When AI is controlling your Mac, that chord stops everything. An assistant cannot clear "
                       "it. The overlay cursor disappears immediately."};
    case 5:
      return PlainStep{"Start with Strict",
                       "Shell is off. Protected folders stay protected. Confirmations default to no. You can "
                       "widen access later, one scope at a time."};
    case 6:
      return PlainStep{"Point an assistant at this Mac",
                       "Claude, Codex, Cursor and others connect here. Nurlo is the control layer. Chat stays in "
                       "those apps."};
    default:
      return PlainStep{"You are ready",
                       "Home shows who is controlling this Mac. Automations are teach once, run anytime. "
                       "Emergency Stop is always Control-Option-Shift-Escape."};
  }
}

OnboardingModel::Content OnboardingModel::permissionStep(const std::string& id) const {
  auto row = std::ranges::find_if(permissions_, [&](const kit::SystemPermission& p) { return p.id == id; });
  if (row == permissions_.end()) {
    return PlainStep{"Permission", "This Mac permission is configured from System Settings."};
  }
  // Copies the row, so the step does not depend on permissions_ afterwards. A state other than
  // granted counts as not granted.
  return PermissionStep{*row,
                        "Without it: " + row->without,
                        row->isRequired ? "Required" : "Optional",
                        row->state == kit::SystemPermission::State::granted,
                        row->settingsURL.has_value()};
}

}  // namespace nurlo::ui
