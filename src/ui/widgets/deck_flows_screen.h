// The Flows tab: on the left the list of flows with its filter, the circles
// that choose flows to combine and "Combine"; on the right the selected
// flow's detail with its step cards. Paints FlowsScreenModel and redraws
// from the service on every publication, keeping the views of the flows,
// steps and arguments still shown (by flow id, step number and argument
// key), so drafts, focus and expanded cards survive. The host puts it in
// its own scroll area.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "kit/agent_service.h"
#include "ui/design/deck_theme.h"
#include "ui/screens/flows_screen_model.h"
#include "ui/widgets/keyed_children.h"

class QLineEdit;
class QPushButton;

namespace nurlo::ui {

class FlowDetailPane;
class FlowRow;
class TintLabel;

class DeckFlowsScreen : public QWidget {
 public:
  // `model`, when given, is the tab's state kept by the host across its
  // screens (the chosen flow, the running state, drafts); otherwise the
  // screen keeps its own.
  DeckFlowsScreen(kit::AgentService& service, const DeckTheme& theme, QWidget* parent = nullptr,
                  std::shared_ptr<FlowsScreenModel> model = nullptr);
  ~DeckFlowsScreen() override;

  const FlowsScreenModel& model() const { return *model_; }

 private:
  void refresh();
  void focusPastSelected();

  kit::AgentService& service_;
  DeckTheme theme_;
  std::shared_ptr<FlowsScreenModel> model_;
  kit::AgentService::Token subscription_ = 0;

  QLineEdit* filter_ = nullptr;
  QPushButton* combine_ = nullptr;
  TintLabel* combineCaption_ = nullptr;
  QWidget* list_ = nullptr;
  TintLabel* empty_ = nullptr;
  std::unique_ptr<KeyedChildren<std::string, FlowRow>> rows_;
  FlowDetailPane* detail_ = nullptr;
};

}  // namespace nurlo::ui
