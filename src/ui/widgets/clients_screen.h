// The Clients tab: the summary panel with "Connect all" and the endpoint's
// Copy button, the banner of the last client operation, and the clients in
// "On" and "Off" sections, each row with its dot, badge, status line,
// primary action, More menu and, for Ollama, the model picker. Paints
// ClientsScreenModel; redraws whenever the service announces a change.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/agent_service.h"
#include "ui/design/deck_theme.h"
#include "ui/screens/clients_screen_model.h"

class QPushButton;
class QVBoxLayout;

namespace nurlo::ui {

class AnimationClock;
class ClientRow;
class Clipboard;
class TintLabel;

class ClientsScreen : public QWidget {
 public:
  // Without a clipboard or clock the system's are used.
  ClientsScreen(kit::AgentService& service, const DeckTheme& theme, Clipboard* clipboard = nullptr,
                AnimationClock* clock = nullptr, QWidget* parent = nullptr);
  ~ClientsScreen() override;

  ClientsScreenModel& model() { return *model_; }

 protected:
  // Each showing asks the service for the local models.
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void refreshConnectAll();
  void refreshList();

  kit::AgentService& service_;
  DeckTheme theme_;
  std::unique_ptr<ClientsScreenModel> model_;
  kit::AgentService::Token subscription_ = 0;

  TintLabel* summary_ = nullptr;
  QPushButton* connectAll_ = nullptr;
  // Set while "Connect all" is disabled after it had the keyboard: the
  // control that took it then (none when nothing did).
  std::optional<QPointer<QWidget>> keyboardTakenBy_;
  QWidget* endpoint_ = nullptr;
  TintLabel* address_ = nullptr;
  QPushButton* copy_ = nullptr;
  QWidget* banner_ = nullptr;
  TintLabel* bannerText_ = nullptr;
  // "On" and "Off", each a heading over its rows.
  struct Section {
    QWidget* widget = nullptr;
    QVBoxLayout* rows = nullptr;
  };
  Section sections_[2];
  TintLabel* noClients_ = nullptr;
  // By client id, for as long as the client is listed.
  std::map<std::string, ClientRow*> rows_;
};

}  // namespace nurlo::ui
