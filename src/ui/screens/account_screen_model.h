// What the Account section shows and does, apart from drawing: the form
// while nobody is signed in, the signed-in account otherwise, the shared
// community error and the delete confirmation. The form's fields are kept
// here as typed, and sending them clears nothing: a refused attempt leaves
// them for the user to mend. The password does not outlive its use: it is
// cleared once an account has signed in with it and whenever the account
// signs out, so a signed-out Mac never offers a one-click sign-in; name
// and e-mail stay.
// Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kit/agent_service.h"

namespace nurlo::ui {

class AccountScreenModel {
 public:
  static constexpr const char* kTitle = "Account";
  static constexpr const char* kIntro =
      "Create an account or sign in. It stays on this Mac \u2014 there is no remote user database.";
  static constexpr const char* kNamePlaceholder = "Name";
  static constexpr const char* kEmailPlaceholder = "Email";
  static constexpr const char* kPasswordPlaceholder = "Password (8+ characters)";
  static constexpr const char* kDeleteTitle = "Delete this account?";
  static constexpr const char* kDeleteMessage =
      "Removes the account on this Mac, signs you out, and deletes gallery posts you published. Workflows on disk "
      "are kept.";

  explicit AccountScreenModel(kit::AgentService& service);

  // Told when the model changed a field or the dialog flag itself.
  std::function<void()> onChange;

  std::string name;   // as typed
  std::string email;  // as typed
  const std::string& password() const { return password_; }
  void setPassword(std::string text) { password_ = std::move(text); }

  std::optional<kit::AccountSnapshot> account() const { return service_.account(); }
  std::optional<std::string> errorLine() const { return service_.lastCommunityError(); }

  // Send the fields as typed; the service judges them.
  void createAccount();
  void signIn();  // without the name
  void signOut();

  // "Delete account…" only asks; the dialog's "Delete account" deletes.
  bool confirmingDelete() const { return confirmDelete_; }
  void askToDelete();
  void confirmDelete();
  void cancelDelete();

  // After every publication of the service: an account that signed in, or
  // went away, takes the password with it.
  void reconcile();

 private:
  void clearPassword();
  void changed() const;

  kit::AgentService& service_;
  std::string password_;
  bool confirmDelete_ = false;
  bool wasSignedIn_ = false;
};

}  // namespace nurlo::ui
