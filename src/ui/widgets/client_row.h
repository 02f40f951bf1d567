// One client on the Clients tab: its state dot, name, status line, badge,
// primary action, More menu and, for Ollama while it is not connected, the
// model picker. The screen keeps a client's row for as long as the client
// is listed and redraws it in place, so the button the keyboard is on stays
// through a refresh, and a screen reader hears only what changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/mcp_client.h"
#include "ui/design/deck_theme.h"
#include "ui/screens/clients_screen_model.h"
#include "ui/widgets/deck_surface_frame.h"

class QComboBox;
class QMenu;
class QPushButton;
class QToolButton;

namespace nurlo::ui {

class LineClampLabel;
class StateDot;
class TintLabel;

class ClientRow : public DeckSurfaceFrame {
 public:
  // The model must outlive the row.
  ClientRow(ClientsScreenModel& model, const DeckTheme& theme, QWidget* parent = nullptr);

  // Its buttons act on the client as last presented.
  void present(const kit::MCPClient& client);

 private:
  void presentMenu(const std::vector<ClientsScreenModel::MenuItem>& items);
  void presentPicker();

  ClientsScreenModel& model_;
  DeckTheme theme_;
  std::optional<kit::MCPClient> client_;
  StateDot* dot_ = nullptr;
  TintLabel* name_ = nullptr;
  LineClampLabel* status_ = nullptr;
  TintLabel* badgeWord_ = nullptr;
  QPushButton* primary_ = nullptr;
  QToolButton* more_ = nullptr;
  QMenu* menu_ = nullptr;
  std::vector<ClientsScreenModel::MenuItem> menuItems_;
  QWidget* picker_ = nullptr;
  TintLabel* noModels_ = nullptr;
  QComboBox* choice_ = nullptr;
  std::optional<std::vector<std::string>> pickerModels_;
};

}  // namespace nurlo::ui
