// The window-wide backdrop under the dashboard: the theme's gradient for the
// appearance of the palette it sits in.
#pragma once

#include <QWidget>

namespace nurlo::ui {

class DeckBackdrop : public QWidget {
 public:
  explicit DeckBackdrop(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace nurlo::ui
