// The workspace: running applications, installed applications, and opening
// things the way the user's desktop does.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nurlo {

enum class ActivationPolicy { regular, accessory, prohibited };

// One running application as the workspace saw it when asked.
struct RunningApplication {
  pid_t pid = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundlePath;
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  bool active = false;      // frontmost
  bool hidden = false;
  bool terminated = false;
  bool operator==(const RunningApplication&) const = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;

  // In the order the system lists them.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  virtual std::optional<RunningApplication> runningApplication(pid_t pid) = 0;

  // Where the installed application with this bundle identifier lives.
  virtual std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) = 0;
  // Whether anything exists at the path (the file system as the desktop sees it).
  virtual bool fileExists(const std::string& path) = 0;

  // Opens (launches, or brings forward) the application bundle at the path;
  // the error is a localized description.
  virtual std::expected<RunningApplication, std::string> openApplication(const std::string& path) = 0;
  // Opens an address or file with its default handler.
  virtual bool openURL(const std::string& url) = 0;
  // Shows the files selected in the file viewer.
  virtual void revealInFileViewer(const std::vector<std::string>& paths) = 0;

  // Brings the application forward, ignoring other applications.
  virtual bool activate(pid_t pid) = 0;
  virtual bool hide(pid_t pid) = 0;
  virtual bool unhide(pid_t pid) = 0;
  virtual bool terminate(pid_t pid) = 0;
};

}  // namespace nurlo
