// Keeps the alerts the service shows, in order.
#pragma once

#include <vector>

#include "app/live_agent_service/alert_presenter.h"

namespace nurlo::testing {

class RecordingAlertPresenter final : public AlertPresenter {
 public:
  void present(const Alert& alert) override { alerts.push_back(alert); }
  std::vector<Alert> alerts;
};

}  // namespace nurlo::testing
