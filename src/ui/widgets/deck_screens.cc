#include "ui/widgets/deck_screens.h"

#include <QVBoxLayout>
#include <QWidget>

#include "ui/widgets/access_screen.h"
#include "ui/widgets/account_screen.h"
#include "ui/widgets/clients_screen.h"
#include "ui/widgets/gallery_screen.h"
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

QWidget* makeDeckScreen(DeckTab tab, kit::AgentService& service, const DeckTheme& theme, LiveScreenLinks) {
  QWidget* screen = nullptr;
  switch (tab) {
    case DeckTab::access: screen = new AccessScreen(service); break;
    case DeckTab::connections: screen = new ClientsScreen(service, theme); break;
    case DeckTab::live:
    case DeckTab::activity:
    case DeckTab::flows:
    case DeckTab::tools: return placeholder(title(tab), theme);
  }
  screen->setAccessibleName(qstr(title(tab)));
  return screen;
}

QWidget* makeMoreSheetContent(kit::AgentService& service, const DeckTheme&) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(28);
  column->addWidget(new AccountScreen(service));
  column->addWidget(new GalleryScreen(service));
  column->addStretch(1);
  return content;
}

}  // namespace nurlo::ui
