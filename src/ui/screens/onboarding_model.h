// The first-run guide's steps and its one piece of state, the current step:
// the counter, which buttons the bars offer, and what each step says. The
// permission rows are the ones handed in when the guide was built; the guide
// never watches them change.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/system_permission.h"

namespace nurlo::ui {

class OnboardingModel {
 public:
  static constexpr int totalSteps = 8;

  // A step of a title and a body.
  struct PlainStep {
    std::string title;
    std::string body;
    bool operator==(const PlainStep&) const = default;
  };
  // A step about one permission row.
  struct PermissionStep {
    kit::SystemPermission permission;
    std::string withoutLine;  // "Without it: " and what stops working
    std::string requirement;  // "Required" or "Optional"
    bool granted;             // "Access granted" in place of the two buttons
    bool canOpenSettings;     // only a row with a settings page
    bool operator==(const PermissionStep&) const = default;
  };
  using Content = std::variant<PlainStep, PermissionStep>;

  explicit OnboardingModel(std::vector<kit::SystemPermission> permissions);

  int step() const { return step_; }
  std::string counterText() const;  // "Step 1 of 8"
  bool showsBack() const { return step_ >= 1; }
  bool isLastStep() const { return step_ == totalSteps - 1; }
  std::string mainButtonTitle() const;  // "Open Nurlo" on the last step, else "Continue"

  // Back moves one step down, never below the first.
  void back();
  // The main button: one step up, or true on the last step, where it
  // finishes the guide instead.
  bool forward();

  Content content() const { return contentOf(step_); }
  // Any step outside 0 to 6 shows the last one.
  Content contentOf(int step) const;
  // The step about the row with `id`; the "Permission" step when the list
  // has no such row.
  Content permissionStep(const std::string& id) const;

 private:
  std::vector<kit::SystemPermission> permissions_;
  int step_ = 0;
};

}  // namespace nurlo::ui
