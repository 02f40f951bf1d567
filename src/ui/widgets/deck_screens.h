// The main window's screens: the widget of each tab and the content of the
// More sheet, each built from the dashboard service.
#pragma once

#include <functional>
#include <memory>

#include "kit/agent_service.h"
#include "ui/components/deck_tab.h"
#include "ui/design/deck_theme.h"

class QWidget;

namespace nurlo::ui {

class FlowsScreenModel;

// The live screen's links to other tabs.
struct LiveScreenLinks {
  std::function<void()> onOpenActivity;
  std::function<void()> onOpenConnections;
  std::function<void()> onOpenTools;
  std::function<void()> onShowQuestion;
};

// `flows`, when given, is the Flows tab's state that the host keeps from one
// of its screens to the next.
QWidget* makeDeckScreen(DeckTab tab, kit::AgentService& service, const DeckTheme& theme, LiveScreenLinks links,
                        std::shared_ptr<FlowsScreenModel> flows = nullptr);
// The local account above the gallery.
QWidget* makeMoreSheetContent(kit::AgentService& service, const DeckTheme& theme);

}  // namespace nurlo::ui
