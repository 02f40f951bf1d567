/*
 * Turns a tab into a newly built screen, and stacks two screens into the More sheet's content. The
 * widgets returned are given no parent here, so the caller has to place them in a parent or delete
 * them. State meant to outlast a screen comes from outside: the service by reference, the Flows
 * model as a shared pointer.
 */
#include "ui/widgets/deck_screens.h"

#include <QVBoxLayout>
#include <QWidget>
#include <utility>

#include "ui/widgets/access_screen.h"
#include "ui/widgets/account_screen.h"
#include "ui/widgets/clients_screen.h"
#include "ui/widgets/deck_activity_screen.h"
#include "ui/widgets/deck_flows_screen.h"
#include "ui/widgets/gallery_screen.h"
#include "ui/widgets/live_tab.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tools_tab.h"

namespace nurlo::ui {

QWidget* makeDeckScreen(DeckTab tab, kit::AgentService& service, const DeckTheme& theme, LiveScreenLinks links,
                        std::shared_ptr<FlowsScreenModel> flows) {
  // The switch has no default, and the pointer is used right after it, so a new tab needs its own
  // case here.
  QWidget* screen = nullptr;
  switch (tab) {
    case DeckTab::access: screen = new AccessScreen(service); break;
    case DeckTab::connections: screen = new ClientsScreen(service, theme); break;
    case DeckTab::activity: screen = new DeckActivityScreen(service, theme); break;
    case DeckTab::flows: screen = new DeckFlowsScreen(service, theme, nullptr, std::move(flows)); break;
    case DeckTab::tools: screen = new ToolsTab(service, theme); break;
    case DeckTab::live: {
      LiveTab::Options options;
      // The links came by value, so their callbacks can be moved out.
      options.onOpenActivity = std::move(links.onOpenActivity);
      options.onOpenClients = std::move(links.onOpenConnections);
      options.onOpenTools = std::move(links.onOpenTools);
      options.onShowQuestion = std::move(links.onShowQuestion);
      screen = new LiveTab(service, theme, std::move(options));
      break;
    }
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
  // Takes the spare height, which keeps both screens at the top.
  column->addStretch(1);
  return content;
}

}  // namespace nurlo::ui
