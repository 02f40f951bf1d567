// The Account section of the More sheet: the form to create an account or
// sign in while nobody is signed in, the signed-in account with "Sign out"
// and "Delete account…" otherwise, and the community error in red. The
// delete confirmation is a window-modal dialog. Paints AccountScreenModel;
// redraws whenever the service announces a change.
#pragma once

#include <QWidget>

#include "kit/agent_service.h"
#include "ui/screens/account_screen_model.h"

class QLineEdit;
class QMessageBox;

namespace nurlo::ui {

class TintLabel;

class AccountScreen : public QWidget {
 public:
  explicit AccountScreen(kit::AgentService& service, QWidget* parent = nullptr);
  ~AccountScreen() override;

  const AccountScreenModel& model() const { return model_; }

 private:
  void refresh();
  void showDeleteConfirmation();

  kit::AgentService& service_;
  AccountScreenModel model_;
  kit::AgentService::Token subscription_ = 0;

  TintLabel* error_ = nullptr;
  QWidget* form_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  QWidget* signedIn_ = nullptr;
  TintLabel* accountName_ = nullptr;
  TintLabel* accountEmail_ = nullptr;
  QMessageBox* confirmation_ = nullptr;
};

}  // namespace nurlo::ui
