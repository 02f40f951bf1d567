#include "security/path_canonicalization.h"

#include "support/user_paths.h"

namespace nurlo::PathCanonicalization {

std::vector<std::string> defaultProtectedPaths() {
  static const char* const underHome[] = {
      ".nurlo", ".ssh", ".gnupg", ".aws", ".config/gh", ".netrc", ".npmrc", "Library/LaunchAgents",
      ".zshrc", ".zshenv", ".zprofile", ".bash_profile", ".bashrc", ".profile", ".config/fish",
      ".git-credentials", ".kube", ".docker/config.json", ".config/gcloud", "Library/Keychains",
      "Library/Cookies", "Library/Application Support/AddressBook",
      "Library/Application Support/CallHistoryDB", "Library/Messages", "Library/Mail",
      "Library/Application Support/com.apple.TCC",
  };
  static const char* const system[] = {
      "/etc", "/private/etc", "/System", "/usr/bin", "/usr/sbin", "/bin", "/sbin",
      "/var/root", "/private/var/db", "/Library/Keychains",
  };
  std::string home = UserPaths::home();
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  std::vector<std::string> paths;
  for (const char* relative : underHome) paths.push_back(home + "/" + relative);
  for (const char* absolute : system) paths.emplace_back(absolute);
  return paths;
}

}  // namespace nurlo::PathCanonicalization
