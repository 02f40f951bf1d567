// The rail beside a timeline row: a 7-point dot and, except on the burst's
// last row, a hairline down to the next dot.
#pragma once

#include <QWidget>

#include "ui/design/rgb.h"

namespace nurlo::ui {

class TimelineRail : public QWidget {
 public:
  explicit TimelineRail(QWidget* parent = nullptr);

  void set(Rgb dot, Rgb line, bool last);
  bool drawsLine() const { return !last_; }
  Rgb dotColor() const { return dot_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Rgb dot_;
  Rgb line_;
  bool last_ = false;
};

}  // namespace nurlo::ui
