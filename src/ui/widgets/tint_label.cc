#include "ui/widgets/tint_label.h"

#include <QEvent>
#include <vector>

#include "ui/design/contrast.h"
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

namespace {

// Every ground a label of the deck stands on: the backdrop at both ends, the
// glass over it one to three deep, the panel, card and chip colours.
std::vector<Rgb> deckTextGrounds(const DeckTheme& theme) {
  std::vector<Rgb> grounds{theme.panel, theme.card, theme.chip};
  for (int layers = 0; layers <= 3; ++layers) {
    const Grounds glass = deckGrounds(theme, layers);
    grounds.push_back(glass.top);
    grounds.push_back(glass.bottom);
  }
  return grounds;
}

// Words are drawn antialiased: the thin stems of the smallest sizes come out
// a shade lighter than their ink (a caption's "Optional" at 4.498:1 where its
// ink read at 4.5), so the ink aims a little higher for what is drawn to reach
// the text's ratio.
constexpr double kDrawnTextHeadroom = 1.05;

// A status colour as a word: the colour itself where it reads, else its
// nearest shade that does; the dot or symbol beside the word keeps the
// colour as it is.
Rgb readableInk(Rgb ink, bool dark) {
  static const std::vector<Rgb> light = deckTextGrounds(DeckTheme(ColorScheme::light));
  static const std::vector<Rgb> darkGrounds = deckTextGrounds(DeckTheme(ColorScheme::dark));
  return readableOn(ink, dark ? darkGrounds : light, kTextContrast * kDrawnTextHeadroom);
}

}  // namespace

// A symbol's thin strokes come out lighter than their ink at small sizes
// (the card's "xmark" at 2.89:1 where its ink read at 3.04), so a mark aims
// this much higher.
constexpr double kDrawnMarkHeadroom = 1.1;

QColor TintLabel::inkFor(const Tint& tint, bool dark) { return toQColor(readableInk(resolve(tint, dark), dark)); }

QColor TintLabel::color() const {
  const bool dark = colorScheme(*this) == ColorScheme::dark;
  Rgb ink = resolve(tint_, dark);
  if (readable_) ink = readableInk(ink, dark).withOpacity(ink.opacity);
  if (markReadable_) {
    const QColor window = palette().color(QPalette::Window);
    const Rgb ground{window.redF(), window.greenF(), window.blueF(), 1};
    ink = readableOn(ink, {ground}, kMarkContrast * kDrawnMarkHeadroom).withOpacity(ink.opacity);
  }
  QColor color = toQColor(ink);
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
  // A symbol is no text: it keeps its colour, which is the status itself.
  readable_ = false;
  applyColor();
  setFont(symbolFont(pointSize(size)));
  setAlignment(Qt::AlignCenter);
  setSymbol(symbolName);
}

void SymbolLabel::readAsMark() {
  markReadable_ = true;
  applyColor();
}

void SymbolLabel::setSymbol(std::string_view symbolName) {
  // The same symbol again keeps its name, the spoken one or the one a row
  // gave it: a screen reader hears of no change where there is none.
  if (property("symbolName").toString() == qstr(symbolName)) return;
  setProperty("symbolName", qstr(symbolName));
  setText(symbolText(symbolName));
  setAccessibleName(qstr(SymbolCatalog::spokenName(symbolName)));
}

}  // namespace nurlo::ui
