// The Access tab: what an assistant can reach on this Mac. The diagram, the
// folder rules, the system permissions, the capabilities that matter most
// and "Open config folder". Paints AccessScreenModel; redraws whenever the
// service announces a change.
#pragma once

#include <QWidget>
#include <string>

#include "kit/agent_service.h"
#include "ui/screens/access_screen_model.h"

class QVBoxLayout;

namespace nurlo::ui {

class AccessScreen : public QWidget {
 public:
  // `home` is shown as "~" in paths; by default the user's home folder.
  explicit AccessScreen(kit::AgentService& service, QWidget* parent = nullptr);
  AccessScreen(kit::AgentService& service, std::string home, QWidget* parent = nullptr);
  ~AccessScreen() override;

 private:
  void refresh();

  kit::AgentService& service_;
  AccessScreenModel model_;
  kit::AgentService::Token subscription_ = 0;
  QVBoxLayout* files_ = nullptr;
  QVBoxLayout* permissions_ = nullptr;
  QVBoxLayout* capabilities_ = nullptr;
};

}  // namespace nurlo::ui
