/*
 * Paints the theme's window gradient from the top-left to the bottom-right corner, behind a
 * window's other children. When laid under a window, it is both the window's child and its event
 * filter, so the window's resize and show events refit it and return it to the bottom of the
 * stack.
 */
#include "ui/widgets/deck_backdrop.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

DeckBackdrop::DeckBackdrop(QWidget* parent) : QWidget(parent) {
  setObjectName("deckBackdrop");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

DeckBackdrop* DeckBackdrop::underlay(QWidget* window) {
  auto* backdrop = new DeckBackdrop(window);
  backdrop->setGeometry(window->rect());
  backdrop->lower();
  window->installEventFilter(backdrop);
  return backdrop;
}

bool DeckBackdrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    setGeometry(parentWidget()->rect());
    lower();  // children added since stay above it
  }
  // The base returns false, so the window still handles the resize or show itself.
  return QWidget::eventFilter(watched, event);
}

void DeckBackdrop::paintEvent(QPaintEvent*) {
  // The theme is rebuilt from this widget's current appearance on each paint, so no stale colours
  // are kept.
  const LinearGradient colors = DeckTheme(colorScheme(*this)).windowBackground();
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, toQColor(colors.start));
  gradient.setColorAt(1, toQColor(colors.end));
  QPainter(this).fillRect(rect(), gradient);
}

}  // namespace nurlo::ui
