#include "ui/widgets/deck_backdrop.h"

#include <QLinearGradient>
#include <QPainter>

#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

DeckBackdrop::DeckBackdrop(QWidget* parent) : QWidget(parent) {
  setObjectName("deckBackdrop");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DeckBackdrop::paintEvent(QPaintEvent*) {
  const LinearGradient colors = DeckTheme(colorScheme(*this)).windowBackground();
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, toQColor(colors.start));
  gradient.setColorAt(1, toQColor(colors.end));
  QPainter(this).fillRect(rect(), gradient);
}

}  // namespace nurlo::ui
