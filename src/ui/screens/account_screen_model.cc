/*
 * Passes the typed fields to the service and guards how long the password stays in memory of the
 * form. Sign-in and registration leave it in place, and reconcile() drops it once the service
 * reports that the signed-in state has flipped. signOut() drops it up front, and the delete dialog
 * is a flag that is lowered before the service is called.
 */
#include "ui/screens/account_screen_model.h"

namespace nurlo::ui {

AccountScreenModel::AccountScreenModel(kit::AgentService& service)
    : service_(service), wasSignedIn_(service.account().has_value()) {}

void AccountScreenModel::changed() const {
  if (onChange) onChange();
}

void AccountScreenModel::clearPassword() {
  if (password_.empty()) return;
  password_.assign(password_.size(), '\0');  // no copy of it lingers in this buffer
  password_.clear();
  changed();
}

void AccountScreenModel::createAccount() {
  // The service may publish inside the call; the fields are read first.
  const std::string typed = password_;
  service_.registerAccount(name, email, typed);
}

void AccountScreenModel::signIn() {
  const std::string typed = password_;
  service_.loginAccount(email, typed);
}

void AccountScreenModel::signOut() {
  clearPassword();
  service_.logoutAccount();
}

void AccountScreenModel::askToDelete() {
  confirmDelete_ = true;
  changed();
}

void AccountScreenModel::confirmDelete() {
  confirmDelete_ = false;
  changed();
  service_.deleteAccount();
}

void AccountScreenModel::cancelDelete() {
  confirmDelete_ = false;
  changed();
}

void AccountScreenModel::reconcile() {
  const bool signedIn = service_.account().has_value();
  // After a refused sign-in both values are false, so the typed password stays for another try.
  if (wasSignedIn_ != signedIn) clearPassword();
  wasSignedIn_ = signedIn;
}

}  // namespace nurlo::ui
