/*
 * Wraps one widget in a rounded surface frame with an even inset.
 */
#include "ui/widgets/deck_well.h"

#include <QVBoxLayout>

namespace nurlo::ui {

DeckWell::DeckWell(const DeckTheme& theme, QWidget* content, QWidget* parent)
    : DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 12, false, parent) {
  setObjectName("deckWell");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  // Without an alignment the layout would stretch the content across the well.
  column->addWidget(content, 0, Qt::AlignLeading | Qt::AlignTop);
}

}  // namespace nurlo::ui
