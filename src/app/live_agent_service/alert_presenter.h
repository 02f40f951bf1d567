// Shows the service's one alert, the outcome of configuring a client: a
// message box in the application, a recorder in tests. Called on the main
// thread; returns without waiting for the user.
#pragma once

#include <string>

namespace nurlo {

class AlertPresenter {
 public:
  struct Alert {
    enum class Style { informational, warning };
    Style style = Style::informational;
    std::string title;
    std::string message;
    std::string button = "OK";  // the only button
    bool operator==(const Alert&) const = default;
  };

  virtual ~AlertPresenter() = default;
  virtual void present(const Alert& alert) = 0;
};

}  // namespace nurlo
