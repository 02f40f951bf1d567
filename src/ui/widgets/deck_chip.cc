/*
 * Lays an optional symbol and a semibold text in a row on a capsule surface; the symbol is fixed
 * at construction, while the text can be replaced later together with the accessible name.
 */
#include "ui/widgets/deck_chip.h"

#include <QHBoxLayout>

#include "ui/widgets/accessible_name.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

DeckChip::DeckChip(const DeckTheme& theme, std::string_view text, std::optional<std::string> systemImage,
                   QWidget* parent)
    : DeckSurfaceFrame(theme, SurfaceShape::capsule, 0, false, parent) {
  setObjectName("deckChip");
  setAccessibleName(qstr(text));
  // Fixed both ways, so a surrounding layout keeps the chip at its size hint instead of stretching
  // the capsule.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 5, 10, 5);
  row->setSpacing(6);
  if (systemImage) {
    auto* symbol = new SymbolLabel(*systemImage, TextStyle::caption2, theme.textPrimary);
    symbol->setObjectName("chipSymbol");
    row->addWidget(symbol);
  }
  label_ = new TintLabel(text, FontSpec{TextStyle::caption, FontWeight::semibold}, theme.textPrimary);
  label_->setObjectName("chipText");
  row->addWidget(label_);
}

void DeckChip::setText(std::string_view text) {
  // Updated with the label, or assistive technology would go on reading the old text.
  setAccessibleNameIfChanged(*this, qstr(text));
  label_->setText(qstr(text));
}

}  // namespace nurlo::ui
