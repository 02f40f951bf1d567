// The first-run guide's content: the step counter and Skip, the current
// step, and Back with the main button (Continue, or Open Nurlo on the last
// step, which Return also presses). It holds no service: every effect goes
// through the three actions it is given, and the shell closes its window.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "kit/system_permission.h"
#include "ui/screens/onboarding_model.h"

class QPushButton;
class QVBoxLayout;

namespace nurlo::ui {

class TintLabel;

class OnboardingView : public QWidget {
 public:
  using PermissionAction = std::function<void(const kit::SystemPermission&)>;

  OnboardingView(std::vector<kit::SystemPermission> permissions, PermissionAction requestPermission,
                 PermissionAction openSettings, std::function<void()> onFinish, QWidget* parent = nullptr);

  const OnboardingModel& model() const { return model_; }
  QPushButton* mainButton() const { return main_; }
  QPushButton* backButton() const { return back_; }

  static constexpr int minimumWidth = 560;
  static constexpr int minimumHeight = 420;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Tab in reading order, the step's own buttons between Skip and Back.
  bool focusNextPrevChild(bool next) override;

 private:
  void showStep();
  QWidget* plainStep(const OnboardingModel::PlainStep& step);
  QWidget* permissionStep(const OnboardingModel::PermissionStep& step);
  void pressMain();

  OnboardingModel model_;
  PermissionAction requestPermission_;
  PermissionAction openSettings_;
  std::function<void()> onFinish_;

  TintLabel* counter_ = nullptr;
  QVBoxLayout* contentSlot_ = nullptr;
  QWidget* content_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* main_ = nullptr;
};

}  // namespace nurlo::ui
