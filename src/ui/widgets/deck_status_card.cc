/*
 * Lays out a title, one row per status line and an optional footnote in a single column, all in
 * the constructor. The lines are stored in the card first and the rows are built from that stored
 * list, which lines() also returns. Nothing here rebuilds the rows, so different lines need a new
 * card.
 */
#include "ui/widgets/deck_status_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

DeckStatusCard::DeckStatusCard(const DeckTheme& theme, std::string_view title, std::vector<DeckStatusLine> lines,
                               std::optional<std::string> footnote, QWidget* parent)
    : DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 14, false, parent), lines_(std::move(lines)) {
  setObjectName("deckStatusCard");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);
  auto* titleLabel = new TintLabel(title, FontSpec{TextStyle::caption, FontWeight::semibold}, theme.textTertiary);
  titleLabel->setObjectName("statusTitle");
  column->addWidget(titleLabel, 0, Qt::AlignLeading);

  // Reads the member because the parameter was already moved from; an empty list gives no rows.
  for (const auto& line : lines_) {
    auto* row = new QWidget;
    row->setObjectName(QString::fromStdString(line.id.text()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* symbol = new SymbolLabel(line.symbol, TextStyle::callout, theme.tint(line.tone));
    // One width for all symbols lines the labels up: 14 margin + 14 symbol + 8 spacing puts them
    // 36 from the card's edge.
    symbol->setFixedWidth(14);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* label = new LineClampLabel(qstr(line.label), toQFont(FontSpec{TextStyle::callout}),
                                     toQColor(theme.textPrimary), 2);
    label->setObjectName("statusLabel");
    layout->addWidget(label, 1);
    column->addWidget(row);
  }
  if (footnote) {
    auto* note = new TintLabel(*footnote, FontSpec{TextStyle::caption}, theme.textTertiary);
    note->setObjectName("statusFootnote");
    note->setWordWrap(true);
    column->addWidget(note);
  }
}

}  // namespace nurlo::ui
