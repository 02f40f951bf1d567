// The live service's alerts as message boxes: one button, shown without
// waiting for the user, gone when dismissed.
#pragma once

#include "app/live_agent_service/alert_presenter.h"

class QMessageBox;

namespace nurlo::ui {

class QtAlertPresenter final : public nurlo::AlertPresenter {
 public:
  void present(const Alert& alert) override;
  // The box `present` opens, not yet shown; it deletes itself when closed.
  static QMessageBox* makeBox(const Alert& alert);
};

}  // namespace nurlo::ui
