#include "security/app_identity.h"

namespace nurlo::AppIdentity {

const std::set<std::string>& defaultProtectedKeys() {
  static const std::set<std::string> keys = {
      "com.apple.keychainaccess",
      "keychain access",
      "com.1password.1password",
      "com.1password.1password7",
      "2bua8c4s2c.com.agilebits.onepassword7-helper",
      "com.agilebits.onepassword7",
      "com.bitwarden.desktop",
      "com.lastpass.LastPass",
      "com.dashlane.dashlanephonefinal",
      "org.keepassx.keepassxc",
      "com.apple.Passwords",
      "com.apple.Safari.PasswordBreachAgent",
      "com.apple.MobileSMS",
      "com.apple.mail",
      "com.apple.iBank",
      "com.apple.wallet",
  };
  return keys;
}

}  // namespace nurlo::AppIdentity
