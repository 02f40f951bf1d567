// A container on the deck's surface in a given shape: the base of the
// chip, well, panel, status card, title row and tab bar.
#pragma once

#include <QWidget>

#include "ui/design/deck_theme.h"
#include "ui/widgets/deck_surface.h"

namespace nurlo::ui {

class DeckSurfaceFrame : public QWidget {
 public:
  DeckSurfaceFrame(const DeckTheme& theme, SurfaceShape shape, double radius, bool interactive,
                   QWidget* parent = nullptr);

  const DeckTheme& theme() const { return theme_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DeckTheme theme_;
  SurfaceShape shape_;
  double radius_;
  bool interactive_;
};

}  // namespace nurlo::ui
