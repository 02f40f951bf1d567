// The Activity tab: the filter and the timeline of tool calls in bursts,
// each burst that holds enough real work offering "Create flow". Paints
// ActivityScreenModel and redraws from the service on every publication,
// keeping the views of the bursts and rows still shown (by burst id and
// entry id), so the filter keeps its text and focus. The host puts it in
// its own scroll area.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "kit/agent_service.h"
#include "ui/design/deck_theme.h"
#include "ui/screens/activity_screen_model.h"
#include "ui/widgets/keyed_children.h"

class QLineEdit;

namespace nurlo::ui {

class TintLabel;
class TimelineBurstView;

class DeckActivityScreen : public QWidget {
 public:
  DeckActivityScreen(kit::AgentService& service, const DeckTheme& theme, QWidget* parent = nullptr);
  ~DeckActivityScreen() override;

  const ActivityScreenModel& model() const { return *model_; }

 private:
  void refresh();
  // Makes the burst's flow; whether one was made.
  bool createFlow(const TimelineBurst& burst);

  kit::AgentService& service_;
  DeckTheme theme_;
  std::unique_ptr<ActivityScreenModel> model_;
  kit::AgentService::Token subscription_ = 0;

  QLineEdit* filter_ = nullptr;
  QWidget* timeline_ = nullptr;
  TintLabel* empty_ = nullptr;
  std::unique_ptr<KeyedChildren<std::string, TimelineBurstView>> bursts_;
};

}  // namespace nurlo::ui
