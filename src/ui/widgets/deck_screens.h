// The main window's screens: the widget of each tab and the content of the
// More sheet, each built from the dashboard service.
#pragma once

#include <functional>

#include "kit/agent_service.h"
#include "ui/components/deck_tab.h"
#include "ui/design/deck_theme.h"

class QWidget;

namespace nurlo::ui {

// The live screen's links to other tabs.
struct LiveScreenLinks {
  std::function<void()> onOpenActivity;
  std::function<void()> onOpenConnections;
  std::function<void()> onOpenTools;
};

QWidget* makeDeckScreen(DeckTab tab, kit::AgentService& service, const DeckTheme& theme, LiveScreenLinks links);
// The local account above the gallery.
QWidget* makeMoreSheetContent(kit::AgentService& service, const DeckTheme& theme);

}  // namespace nurlo::ui
