/*
 * Matches an agent's wording against the running applications, or finds an installed bundle and
 * opens it, all through the platform's Workspace. The two paths are separate: launchApp does not
 * consult the list of running applications, and resolveApp opens nothing.
 */
#include "system/app_resolution.h"

#include <array>

#include "platform/platform.h"
#include "support/text_folding.h"
#include "support/user_paths.h"

namespace nurlo {
namespace {

// Case-insensitive without regard to the user's locale.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return TextFolding::equalsIgnoringCase(a, b);
}

// Tries the text as a bundle identifier, then as an absolute path, then as a bundle name in the
// folders below; the first hit wins.
std::optional<std::string> installedPath(Workspace& workspace, const std::string& name) {
  if (auto path = workspace.applicationPathForBundleIdentifier(name)) return path;
  if (name.starts_with("/")) {
    if (workspace.fileExists(name)) return name;
    return std::nullopt;
  }
  // "Notes" becomes "Notes.app", while "Notes.app" stays as it is.
  const std::string bundle = name.ends_with(".app") ? name : name + ".app";
  const std::array<std::string, 4> folders = {"/Applications", "/System/Applications",
                                              "/System/Applications/Utilities", UserPaths::home() + "/Applications"};
  for (const auto& folder : folders)
    if (std::string candidate = folder + "/" + bundle; workspace.fileExists(candidate)) return candidate;
  return std::nullopt;
}

}  // namespace

std::optional<RunningApplication> resolveApp(const std::optional<std::string>& nameOrBundleId) {
  Workspace& workspace = platform().workspace();
  if (!nameOrBundleId || nameOrBundleId->empty()) return workspace.frontmostApplication();
  // An earlier application's name match beats a later one's identifier match, since both are
  // tested before moving on.
  for (const auto& app : workspace.runningApplications()) {
    if (app.bundleIdentifier && equalIgnoringCase(*app.bundleIdentifier, *nameOrBundleId)) return app;
    if (app.localizedName && equalIgnoringCase(*app.localizedName, *nameOrBundleId)) return app;
  }
  return std::nullopt;
}

ToolText launchApp(const std::string& name) {
  Workspace& workspace = platform().workspace();
  auto target = installedPath(workspace, name);
  if (!target) return ToolText::failed("Could not find application: " + name);
  auto opened = workspace.openApplication(*target);
  if (!opened) return ToolText::failed("Failed to launch " + name + ": " + opened.error());

  return "Launched " + name;
}

}  // namespace nurlo
