// The Tools tab: "Groups", the four tool groups tinted on or off for the
// service's tools, beside "Catalog", every tool the service reports with its
// summary and risk tag. Read-only; redraws on every publication.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "kit/agent_service.h"
#include "ui/design/deck_theme.h"
#include "ui/screens/tools_screen_model.h"

class QVBoxLayout;

namespace nurlo::ui {

class ToolsTab : public QWidget {
 public:
  ToolsTab(kit::AgentService& service, const DeckTheme& theme, QWidget* parent = nullptr);
  ~ToolsTab() override;

  const ToolsScreenModel& model() const { return model_; }

 private:
  void refresh();

  kit::AgentService& service_;
  DeckTheme theme_;
  ToolsScreenModel model_;
  kit::AgentService::Token subscription_ = 0;
  QVBoxLayout* groups_ = nullptr;
  QVBoxLayout* catalog_ = nullptr;
  std::optional<std::vector<kit::ToolDescriptor>> shown_;
};

}  // namespace nurlo::ui
