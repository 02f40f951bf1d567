// The live service's alerts as message boxes: one button, shown without
// waiting for the user, gone when dismissed.
#pragma once

#include "app/live_agent_service/alert_presenter.h"

namespace nurlo::ui {

class QtAlertPresenter final : public nurlo::AlertPresenter {
 public:
  void present(const Alert& alert) override;
};

}  // namespace nurlo::ui
