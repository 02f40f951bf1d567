// The window-wide backdrop under the dashboard: the theme's gradient for the
// appearance of the palette it sits in.
#pragma once

#include <QWidget>

namespace nurlo::ui {

class DeckBackdrop : public QWidget {
 public:
  explicit DeckBackdrop(QWidget* parent = nullptr);

  // Lays a backdrop under everything else in `window` that follows its
  // size, so a sheet, an alert or the onboarding stands on the same surface
  // as the main window.
  static DeckBackdrop* underlay(QWidget* window);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace nurlo::ui
