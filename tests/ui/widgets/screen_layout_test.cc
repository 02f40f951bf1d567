// Where the text of every screen lands, in every variant the render program
// draws: no visible text-bearing widget overlaps another, none is cut (its
// text fits its rectangle or wraps into it), nothing reaches outside its
// parent, a wrapped label takes the height of its lines at its width, and
// text is inked the way the appearance reads (light on dark, dark on
// light). Geometry comes from Qt itself: each widget's size hint or height
// for its width against the rectangle it was given.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/render/ui_scenes.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/menu_tool_button.h"

namespace nurlo::ui {
namespace {

using scenes::Scene;
using scenes::Variant;

QString shownText(const QWidget& widget) {
  if (auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
  if (auto* clamp = dynamic_cast<const LineClampLabel*>(&widget)) return clamp->text();
  return {};
}

QString describe(const QWidget& widget) {
  QString text = shownText(widget).simplified();
  if (text.size() > 40) text = text.left(40) + "…";
  return QString("%1 %2 \"%3\"").arg(widget.metaObject()->className(), widget.objectName(), text);
}

bool isAncestor(const QWidget* ancestor, const QWidget* widget) {
  for (auto* each = widget->parentWidget(); each; each = each->parentWidget())
    if (each == ancestor) return true;
  return false;
}

// The part of the widget that can show, in the subject's coordinates: its
// rectangle cut by every ancestor's (a scroll area's viewport among them).
QRect visibleRect(const QWidget& widget, const QWidget& subject) {
  QRect shown(widget.mapTo(&subject, QPoint(0, 0)), widget.size());
  for (auto* each = widget.parentWidget(); each && each != &subject; each = each->parentWidget())
    shown &= QRect(each->mapTo(&subject, QPoint(0, 0)), each->size());
  return shown & subject.rect();
}

bool shows(const QWidget& widget, const QWidget& subject) {
  return widget.isVisibleTo(&subject) && !visibleRect(widget, subject).isEmpty();
}

// Whether `upper` is painted after `lower`: the later of their branches
// under the nearest common ancestor.
bool paintedAbove(const QWidget* upper, const QWidget* lower) {
  for (auto* a = upper; a; a = a->parentWidget()) {
    for (auto* b = lower; b; b = b->parentWidget()) {
      if (a->parentWidget() && a->parentWidget() == b->parentWidget() && a != b) {
        const auto siblings = a->parentWidget()->children();
        return siblings.indexOf(a) > siblings.indexOf(b);
      }
    }
  }
  return false;
}

bool isOpaque(const QWidget& widget) {
  if (widget.testAttribute(Qt::WA_OpaquePaintEvent)) return true;
  return widget.autoFillBackground() && widget.palette().color(widget.backgroundRole()).alpha() == 255;
}

// Needed room against given room; empty when the text fits.
QString cut(const QWidget& widget) {
  const QSize has = widget.size();
  // A title cut short to fit, its whole text kept only for a screen reader.
  const QString shown = shownText(widget);
  if (shown.endsWith(QString::fromUtf8("\u2026")) && widget.accessibleName().size() > shown.size() &&
      widget.accessibleName().startsWith(shown.chopped(1))) {
    return QString("cut: shows %1 of the %2 characters of its title").arg(shown.size() - 1).arg(widget.accessibleName().size());
  }
  auto verdict = [&](QSize needs) {
    if (needs.width() <= has.width() + 1 && needs.height() <= has.height() + 1) return QString();
    return QString("cut: needs %1x%2, has %3x%4").arg(needs.width()).arg(needs.height()).arg(has.width()).arg(has.height());
  };
  if (auto* label = qobject_cast<const QLabel*>(&widget)) {
    // Without height for its width a layout gives a wrapped label the
    // height of the lines it guessed on its own, for half the width: twice
    // the room it needs, or less.
    if (label->wordWrap() && !label->hasHeightForWidth()) return QString("wraps without its height for its width");
    // A word wider than the line (a long file name) cannot wrap: the label's
    // least width is that word's, and a narrower label runs it off its edge.
    if (label->wordWrap()) return verdict({label->minimumSizeHint().width(), label->heightForWidth(has.width())});
    return verdict(label->sizeHint());
  }
  if (auto* tool = qobject_cast<const QToolButton*>(&widget);
      tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
    // The style draws the menu's arrow in the trailing corner; a label
    // centred over the whole button runs under it.
    const int arrow = tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool);
    const auto* ours = dynamic_cast<const MenuToolButton*>(tool);
    const int labelWidth = tool->width() - (ours ? ours->arrowRoom() : 0);
    const int labelRight = (labelWidth + tool->fontMetrics().horizontalAdvance(tool->text())) / 2;
    if (labelRight > tool->width() + 4 - arrow) return QString("label runs under the menu arrow");
  }
  if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
    if (button->hasHeightForWidth()) return verdict({0, button->heightForWidth(has.width())});
    if (qobject_cast<const QPushButton*>(button)) {
      // The style's minimum width for a push button is more than a short
      // title needs: that is the title and the style's margins.
      const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
      const QFontMetrics metrics(button->font());
      return verdict({std::min(button->sizeHint().width(), metrics.horizontalAdvance(button->text()) + 2 * margin),
                      metrics.height()});
    }
    return verdict(button->sizeHint());
  }
  if (auto* clamp = dynamic_cast<const LineClampLabel*>(&widget)) return verdict({0, clamp->heightForWidth(has.width())});
  return {};
}

double luma(QRgb pixel) { return (0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel)) / 255.0; }

// The text's ink against what is behind it: on the appearance's own ground
// (dark in dark, light in light) the pixel furthest from the area's most
// common shade must be lighter on dark, darker on light.
QString wrongInk(const QImage& picture, const QRect& area, ColorScheme scheme) {
  std::map<int, int> shades;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++shades[static_cast<int>(luma(picture.pixel(x, y)) * 100)];
  int background = 0;
  int most = -1;
  for (auto [shade, count] : shades)
    if (count > most) most = count, background = shade;
  int ink = background;
  for (auto [shade, count] : shades)
    if (std::abs(shade - background) > std::abs(ink - background)) ink = shade;
  if (std::abs(ink - background) < 8) return {};  // nothing drawn to judge
  // Text on a badge or a prominent fill follows that fill, not the page.
  if ((background < 50) != (scheme == ColorScheme::dark)) return {};
  const bool lighter = ink > background;
  if (lighter == (scheme == ColorScheme::dark)) return {};
  return QString("ink %1 on %2 in the %3 appearance")
      .arg(ink)
      .arg(background)
      .arg(scheme == ColorScheme::dark ? "dark" : "light");
}

// Every fault of one drawn variant, each once.
std::vector<QString> layoutFaults(QWidget& subject, ColorScheme scheme) {
  std::vector<QString> faults;
  std::vector<QWidget*> texts;
  std::vector<QWidget*> covers;
  auto widgets = subject.findChildren<QWidget*>();
  const QImage picture = subject.grab().toImage();
  for (QWidget* widget : widgets) {
    // Sheets over the window are windows of their own, checked as scenes;
    // the focus ring lies around a control, over its parent's edge.
    if (widget->window() != subject.window() || !shows(*widget, subject) || dynamic_cast<FocusRing*>(widget)) continue;
    if (isOpaque(*widget)) covers.push_back(widget);
    // Nothing reaches outside its parent, unless the parent scrolls it.
    QWidget* parent = widget->parentWidget();
    const bool scrolled = parent && qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) &&
                          parent->objectName() == "qt_scrollarea_viewport";
    if (parent && !scrolled && !widget->objectName().startsWith("qt_") &&
        !parent->rect().adjusted(-1, -1, 1, 1).contains(widget->geometry())) {
      faults.push_back(describe(*widget) + QString(" outside its parent %1 (%2,%3 %4x%5 in %6x%7)")
                                               .arg(describe(*parent))
                                               .arg(widget->x())
                                               .arg(widget->y())
                                               .arg(widget->width())
                                               .arg(widget->height())
                                               .arg(parent->width())
                                               .arg(parent->height()));
    }
    if (shownText(*widget).trimmed().isEmpty()) continue;
    texts.push_back(widget);
    if (QString fault = cut(*widget); !fault.isEmpty()) faults.push_back(describe(*widget) + " " + fault);
    auto* button = qobject_cast<QPushButton*>(widget);
    // Text under an overlay (the chat's dimming) is judged by what is on top.
    const bool overlaid = std::ranges::any_of(widgets, [&](QWidget* other) {
      return other != widget && other->window() == subject.window() && shows(*other, subject) &&
             !isAncestor(other, widget) && !isAncestor(widget, other) && paintedAbove(other, widget) &&
             visibleRect(*other, subject).contains(visibleRect(*widget, subject));
    });
    if (!overlaid && (qobject_cast<QLabel*>(widget) || (button && button->isFlat()))) {
      if (QString fault = wrongInk(picture, visibleRect(*widget, subject), scheme); !fault.isEmpty())
        faults.push_back(describe(*widget) + " " + fault);
    }
  }
  auto hidden = [&](QWidget* text, const QRect& area) {
    for (QWidget* cover : covers) {
      if (cover != text && !isAncestor(cover, text) && paintedAbove(cover, text) &&
          visibleRect(*cover, subject).contains(area))
        return true;
    }
    return false;
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = i + 1; j < texts.size(); ++j) {
      QWidget* a = texts[i];
      QWidget* b = texts[j];
      if (isAncestor(a, b) || isAncestor(b, a)) continue;
      const QRect both = visibleRect(*a, subject) & visibleRect(*b, subject);
      if (both.width() < 2 || both.height() < 2 || hidden(a, both) || hidden(b, both)) continue;
      faults.push_back(describe(*a) + " overlaps " + describe(*b));
    }
  }
  return faults;
}

class ScreenLayout : public ::testing::TestWithParam<std::string> {};

TEST_P(ScreenLayout, TextFitsAndNothingOverlapsInEveryVariant) {
  const Scene* scene = nullptr;
  for (const auto& each : scenes::all())
    if (each.name == GetParam()) scene = &each;
  ASSERT_NE(scene, nullptr);
  // Each fault once, with the first variant that shows it.
  std::map<QString, QString> faults;
  for (const Variant& variant : scenes::variantsOf(*scene, scenes::statuses())) {
    auto staged = scene->build(variant);
    for (const QString& fault : layoutFaults(*staged->subject, variant.scheme))
      faults.emplace(fault, variant.suffix(scene->bySize, scene->byStatus));
  }
  for (const auto& [fault, variant] : faults) ADD_FAILURE() << scene->name << " " << variant.toStdString() << ": " << fault.toStdString();
}

std::vector<std::string> sceneNames() {
  std::vector<std::string> names;
  for (const auto& scene : scenes::all()) names.push_back(scene.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ScreenLayout, ::testing::ValuesIn(sceneNames()),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace nurlo::ui
