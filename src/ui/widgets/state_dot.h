// A filled circle: a client's state, or the endpoint's, at a glance.
#pragma once

#include <QColor>
#include <QWidget>

#include "ui/design/rgb.h"

namespace nurlo::ui {

class StateDot : public QWidget {
 public:
  StateDot(int diameter, Rgb color, QWidget* parent = nullptr);

  QColor color() const;
  void setColor(Rgb color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Rgb color_;
};

}  // namespace nurlo::ui
