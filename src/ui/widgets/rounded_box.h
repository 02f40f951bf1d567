// A plain container drawn as a rounded rectangle with an optional fill and
// outline, both semantic colours that follow the appearance.
#pragma once

#include <QWidget>
#include <optional>

#include "ui/design/system_color.h"

namespace nurlo::ui {

class RoundedBox : public QWidget {
 public:
  RoundedBox(double radius, std::optional<SystemColor> fill, std::optional<SystemColor> outline,
             QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
  std::optional<SystemColor> fill_;
  std::optional<SystemColor> outline_;
};

}  // namespace nurlo::ui
