#include "ui/widgets/appearance.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>

#include "ui/design/contrast.h"
#include "ui/design/metric.h"

#include "ui/design/system_color.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

namespace {

// Fusion, with every push and tool button, and every field one types into,
// at least a pointer's target tall, whatever its font: a button in the
// caption's size would be 22 pixels, a field in the body's 23. A
// bordered button's title keeps room on either side inside its border:
// Fusion gives a title wider than its 80-pixel minimum only 5 pixels a
// side, which reads as a title pressed against the border.
class KitStyle : public QProxyStyle {
 public:
  KitStyle() : QProxyStyle(QStyleFactory::create("Fusion")) { setObjectName("Fusion"); }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type == CT_PushButton || type == CT_ToolButton || type == CT_LineEdit) {
      size.setHeight(std::max(size.height(), Metric::hitSide(0)));
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type == CT_PushButton && button && !button->text.isEmpty() && !(button->features & QStyleOptionButton::Flat)) {
      size.setWidth(std::max(size.width(), contents.width() + 2 * kTitleSide));
    }
    // A borderless button is its title, as on the desktop the kit was drawn
    // for: Fusion's 80-pixel least width would centre a short title such as
    // the onboarding's "Skip" well inside the edge its neighbours keep to.
    if (type == CT_PushButton && button && !button->text.isEmpty() && (button->features & QStyleOptionButton::Flat)) {
      size.setWidth(std::max(contents.width() + 2 * kFlatSide, Metric::hitSide(0)));
    }
    return size;
  }

  // Fusion draws a field's edge a shade darker than the window, which on the
  // dark deck is no edge at all: the field's fill and its ground differ by
  // less than a person sees, so nothing shows where to type. The edge is
  // drawn in its own colour, marking the field on every ground of either
  // appearance; the focus ring around it says which field has the focus.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_FrameLineEdit) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0.5, 0.5);  // a one-pixel line on the pixels, not between them
    painter->setPen(toQColor(fieldEdgeColor(DeckTheme(schemeOf(option->palette)))));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect.adjusted(0, 0, -1, -1)), 2, 2);
    painter->restore();
  }

 private:
  // Inside the border, beside the title: as much as the kit's bordered
  // buttons leave on the desktop they were drawn for.
  static constexpr int kTitleSide = 12;
  // Beside a borderless button's title: room for its focus ring's inner edge.
  static constexpr int kFlatSide = 4;
};

}  // namespace

ColorScheme colorScheme(const QWidget& widget) { return schemeOf(widget.palette()); }

ColorScheme schemeOf(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

QPalette paletteFor(ColorScheme scheme) {
  const bool dark = scheme == ColorScheme::dark;
  const DeckTheme theme(scheme);
  auto role = [dark](SystemColor color) { return toQColor(systemColor(color, dark)); };
  QPalette palette;
  palette.setColor(QPalette::Window, toQColor(theme.windowTop));
  palette.setColor(QPalette::WindowText, role(SystemColor::primary));
  // Fields stand on the deck's card colour, not a neutral white or grey.
  palette.setColor(QPalette::Base, toQColor(theme.card));
  palette.setColor(QPalette::AlternateBase, toQColor(theme.card));
  palette.setColor(QPalette::Text, role(SystemColor::primary));
  palette.setColor(QPalette::Button, toQColor(theme.card));
  palette.setColor(QPalette::ButtonText, role(SystemColor::primary));
  palette.setColor(QPalette::PlaceholderText, role(SystemColor::tertiary));
  palette.setColor(QPalette::Highlight, role(SystemColor::accent));
  palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
  palette.setColor(QPalette::Link, role(SystemColor::accent));
  palette.setColor(QPalette::Mid, role(SystemColor::separator));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, role(SystemColor::tertiary));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, role(SystemColor::tertiary));
  palette.setColor(QPalette::Disabled, QPalette::Text, role(SystemColor::tertiary));
  return palette;
}

void applyAppearance(ColorScheme scheme) {
  QApplication::setStyle(new KitStyle);
  QApplication::setFont(toQFont(FontSpec{TextStyle::body}));
  QApplication::setPalette(paletteFor(scheme));
  FocusRing::install();
}

}  // namespace nurlo::ui
