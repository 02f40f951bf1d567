/*
 * Builds the text answers of the application tools from what platform().workspace() reports. The
 * three actions share one path: resolveApp turns the given text into a running application, a miss
 * returns through noMatch before anything is done, and otherwise the pid found picks the process
 * to act on. Nothing is kept here between calls.
 */
#include "capabilities/app_tools.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "system/app_resolution.h"

namespace nurlo {
namespace {

ToolText noMatch(const std::string& text) { return ToolText::failed("No running application matching \"" + text + "\".");
}

std::string nameOf(const RunningApplication& app, const std::string& given) {
  return app.localizedName.value_or(given);
}

}  // namespace

ToolText appsList() {
  std::vector<RunningApplication> apps;
  for (auto& app : platform().workspace().runningApplications())
    if (app.activationPolicy == ActivationPolicy::regular) apps.push_back(std::move(app));
  // Byte order of UTF-8 is code-point order, so "Zebra" comes before "apple".
  std::ranges::stable_sort(apps, {}, [](const RunningApplication& app) { return app.localizedName.value_or(""); });
  std::string text;
  for (const auto& app : apps) {
    // The line feed goes before every entry but the first, so the text doesn't end in one.
    if (!text.empty()) text += "\n";
    // A missing bundle identifier leaves "bundle=" empty, so the tab-separated fields keep their
    // places.
    text += app.localizedName.value_or("(unnamed)") + "\tbundle=" + app.bundleIdentifier.value_or("") +
            "\tpid=" + std::to_string(app.pid) + (app.active ? " [front]" : "");
  }
  return text;
}

ToolText appsActivate(const std::string& nameOrBundleId) {
  auto app = resolveApp(nameOrBundleId);
  if (!app) return noMatch(nameOrBundleId);
  (void)platform().workspace().activate(app->pid);
  // Without a bundle identifier the answer names the process instead, as in "(pid 412)".
  const std::string owner = app->bundleIdentifier.value_or("pid " + std::to_string(app->pid));
  return "Activated " + nameOf(*app, nameOrBundleId) + " (" + owner + ").";
}

ToolText appsHide(const std::string& nameOrBundleId) {
  auto app = resolveApp(nameOrBundleId);
  if (!app) return noMatch(nameOrBundleId);
  (void)platform().workspace().hide(app->pid);
  return "Hid " + nameOf(*app, nameOrBundleId) + ".";
}

ToolText appsQuit(const std::string& nameOrBundleId) {
  auto app = resolveApp(nameOrBundleId);
  if (!app) return noMatch(nameOrBundleId);
  const std::string name = nameOf(*app, nameOrBundleId);
  // A false return becomes a failed answer; true says only that the request was made.
  if (!platform().workspace().terminate(app->pid)) return ToolText::failed(name + " refused to quit.");
  return "Asked " + name + " to quit.";
}

}  // namespace nurlo
