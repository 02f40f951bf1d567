#include "ui/widgets/deck_screens.h"

#include <QVBoxLayout>
#include <QWidget>

#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

QWidget* placeholder(std::string_view title, const DeckTheme& theme) {
  auto* screen = new QWidget;
  screen->setObjectName("placeholderScreen");
  screen->setAccessibleName(qstr(title));
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new TintLabel(title, Font::screenHero, theme.textPrimary));
  column->addStretch(1);
  return screen;
}

}  // namespace

QWidget* makeDeckScreen(DeckTab tab, kit::AgentService&, const DeckTheme& theme, LiveScreenLinks) {
  return placeholder(title(tab), theme);
}

QWidget* makeMoreSheetContent(kit::AgentService&, const DeckTheme& theme) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(28);
  column->addWidget(placeholder("Account", theme));
  column->addWidget(placeholder("Gallery", theme));
  column->addStretch(1);
  return content;
}

}  // namespace nurlo::ui
