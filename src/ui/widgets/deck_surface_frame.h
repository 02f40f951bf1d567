// A container on the deck's surface in a given shape: the base of the
// chip, well, panel, status card, title row and tab bar.
#pragma once

#include <QWidget>
#include <optional>

#include "ui/design/deck_theme.h"
#include "ui/widgets/deck_surface.h"

namespace nurlo::ui {

class DeckSurfaceFrame : public QWidget {
 public:
  DeckSurfaceFrame(const DeckTheme& theme, SurfaceShape shape, double radius, bool interactive,
                   QWidget* parent = nullptr);
  // In the theme of the appearance the frame is shown in: for a surface
  // whose owner is built without a theme (a card, a sheet).
  DeckSurfaceFrame(SurfaceShape shape, double radius, QWidget* parent = nullptr);

  DeckTheme theme() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<DeckTheme> theme_;
  SurfaceShape shape_;
  double radius_;
  bool interactive_ = false;
};

}  // namespace nurlo::ui
