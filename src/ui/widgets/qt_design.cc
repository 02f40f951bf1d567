/*
 * Turns the design layer's colours, fonts, symbol names and UTF-8 strings into their Qt
 * counterparts, and measures wrapped text. The only state kept here is a once flag: the first call
 * for a symbol font checks that its family is installed and adds it from a file if not.
 */
#include "ui/widgets/qt_design.h"

#include <QFontDatabase>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <mutex>

#include "ui/design/symbol_catalog.h"

namespace nurlo::ui {

namespace {

QFont::Weight qtWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
  }
  return QFont::Normal;
}

// Fontconfig usually knows the icon font already; adding it by file keeps the
// symbols drawable where it does not.
void loadSymbolFont() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!QFontDatabase::families().contains(qstr(SymbolCatalog::fontFamily))) {
      QFontDatabase::addApplicationFont(qstr(SymbolCatalog::fontFile));
    }
  });
}

}  // namespace

QColor toQColor(Rgb color) { return QColor::fromRgbF(color.red, color.green, color.blue, color.opacity); }

QColor toQColor(const Tint& tint, bool isDark) { return toQColor(resolve(tint, isDark)); }

QFont toQFont(FontSpec spec) {
  QFont font(qstr(spec.monospaced ? monospacedFamily : textFamily));
  // The point size is used as pixels, so the screen's DPI does not change it; 12.5 rounds to 13.
  font.setPixelSize(static_cast<int>(std::lround(spec.pointSize())));
  font.setWeight(qtWeight(spec.resolvedWeight()));
  if (spec.monospaced) font.setStyleHint(QFont::Monospace);
  return font;
}

QFont symbolFont(double pointSize) {
  loadSymbolFont();
  QFont font(qstr(SymbolCatalog::fontFamily));
  font.setPixelSize(static_cast<int>(std::lround(pointSize)));
  return font;
}

QString symbolText(std::string_view name) { return QString::fromStdString(SymbolCatalog::glyphText(name)); }

// The size is passed along because a string_view need not end in a null.
QString qstr(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Qt menus take a single & as a shortcut mark, so "Cut & Paste" becomes "Cut && Paste" and shows
// one.
QString menuText(std::string_view text) { return qstr(text).replace(u'&', QStringLiteral("&&")); }

qreal wrappedTextHeight(const QFont& font, const QString& text, qreal width, const QTextOption& option) {
  QTextLayout layout(text, font);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Setting the width is what fills the line with text, so it must come before the height is
    // read. Three lines of 18 stand at 0, 18 and 36, and the result is 54.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

}  // namespace nurlo::ui
