#include "ui/widgets/tint_label.h"

#include <QEvent>

#include "ui/design/symbol_catalog.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

TintLabel::TintLabel(std::string_view text, FontSpec font, Tint tint, QWidget* parent)
    : QLabel(qstr(text), parent), tint_(tint) {
  setFont(toQFont(font));
  setTextFormat(Qt::PlainText);
  applyColor();
}

void TintLabel::setTint(Tint tint, double opacity) {
  tint_ = tint;
  opacity_ = opacity;
  applyColor();
}

QColor TintLabel::color() const {
  QColor color = toQColor(tint_, colorScheme(*this) == ColorScheme::dark);
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity_));
  return color;
}

void TintLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyColor();
}

void TintLabel::applyColor() {
  if (applying_) return;
  applying_ = true;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color());
  p.setColor(QPalette::Text, color());
  setPalette(p);
  applying_ = false;
}

SymbolLabel::SymbolLabel(std::string_view symbolName, TextStyle size, Tint tint, QWidget* parent)
    : TintLabel("", FontSpec{size}, tint, parent) {
  setFont(symbolFont(pointSize(size)));
  setAlignment(Qt::AlignCenter);
  setSymbol(symbolName);
}

void SymbolLabel::setSymbol(std::string_view symbolName) {
  setProperty("symbolName", qstr(symbolName));
  setText(symbolText(symbolName));
  setAccessibleName(qstr(SymbolCatalog::spokenName(symbolName)));
}

}  // namespace nurlo::ui
