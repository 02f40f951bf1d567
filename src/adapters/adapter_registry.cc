/*
 * Turns an application key into a call on one adapter from a fixed list, and judges addresses
 * before they are opened. invoke matches the lowered key against the adapter ids and passes the
 * operation, arguments and judged places on unchanged. refuseUnsafeOpen is a separate entry that
 * ChromeAdapter::navigate calls before it builds a script, so control can come back here from
 * inside an adapter.
 */
#include "adapters/adapter_registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "adapters/chrome_adapter.h"
#include "adapters/finder_adapter.h"
#include "adapters/safari_adapter.h"
#include "adapters/system_settings_adapter.h"
#include "adapters/terminal_adapter.h"
#include "security/mcp_tool_error.h"
#include "security/path_canonicalization.h"
#include "security/path_policy.h"
#include "system/url_address.h"
#include "tools/text_result.h"

namespace nurlo::AdapterRegistry {

namespace {

// Opening any of these hands it to something that runs it: scripts, apps,
// installers, workflows, and shortcut files that point at other items.
constexpr std::array<std::string_view, 21> kRefusedExtensions = {
    "command", "app",     "sh",      "zsh",     "bash",     "scpt",  "applescript", "term",   "tool", "workflow", "shortcut",
    "pkg",     "dmg",     "webloc",  "inetloc", "fileloc",  "terminal", "scptd",     "mpkg",   "prefpane", "jar"};

std::string lowered(std::string_view text) {
  std::string result(text);
  // std::tolower is undefined for negative values, so the lambda takes unsigned char; a plain char
  // above 127 could arrive negative.
  std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

// The extension the way the system takes it: after the last dot of the last
// name, and none for a name that only starts with a dot.
std::string extensionOf(const std::string& path) {
  // "/tmp/archive.tar.gz" gives "gz", while ".zsh" and "notes." both give the empty string, which
  // matches no entry in the refused list.
  std::string name = std::filesystem::path(path).filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// Recognises a bundle by its inner folders, so one whose name lacks ".app" is still found. The
// error_code overloads make a missing or unreadable path answer false instead of throwing.
bool isApplicationBundle(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) &&
         std::filesystem::is_directory(std::filesystem::path(path) / "Contents" / "MacOS", error);
}

// stat follows symbolic links, so a link is judged by its target. Directories are left out because
// their execute bits mean search permission, and one bit for owner, group or others is enough.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// The list is built once, on the first call, and lives until the process ends; initialisation of a
// local static is thread-safe.
const std::vector<std::unique_ptr<AppAdapter>>& adapters() {
  static const std::vector<std::unique_ptr<AppAdapter>> all = [] {
    std::vector<std::unique_ptr<AppAdapter>> list;
    list.push_back(std::make_unique<FinderAdapter>("finder"));
    list.push_back(std::make_unique<SafariAdapter>("safari"));
    list.push_back(std::make_unique<TerminalAdapter>("terminal"));
    list.push_back(std::make_unique<SystemSettingsAdapter>("settings"));
    for (const ChromeAdapter& browser : ChromeAdapter::family()) list.push_back(std::make_unique<ChromeAdapter>(browser));
    return list;
  }();
  return all;
}

}  // namespace

mcp::CallToolResult invoke(const std::string& app, const std::string& operation, const ToolArguments& arguments,
                           const JudgedPlaces& judgedPlaces) {
  const std::string key = lowered(app);
  for (const auto& adapter : adapters()) {
    // Only the caller's key is lowered, so an adapter's id must itself be lower case to be
    // reachable: "Safari" finds "safari".
    if (adapter->id() == key) return TextResult::of(adapter->invokeJudged(operation, arguments, judgedPlaces));
  }
  return MCPToolError{MCPToolError::Code::unsupportedOperation,
                      "No adapter for " + app +
                          ". Known: finder, safari, terminal, settings, chrome, brave, edge, chromium. Falling back "
                          "to Accessibility tools.",
                      {}}
      .result();
}

std::optional<std::string> refuseUnsafeOpen(const UrlAddress& address) {
  const std::string scheme = lowered(address.scheme);
  if (scheme == "http" || scheme == "https") return std::nullopt;
  if (scheme == "file") {
    // The path is made canonical first, so that policy, extension, bundle and executable checks
    // all judge the same place. The extension is lowered too, so "Setup.PKG" is refused as "pkg".
    const std::string path = PathCanonicalization::canonicalPath(address.path);
    if (auto refusal = PathPolicy::check(path)) return "Refused: " + refusal->humanMessage();
    const std::string extension = lowered(extensionOf(path));
    if (std::ranges::find(kRefusedExtensions, extension) != kRefusedExtensions.end()) {
      return "Refused: opening a ." + extension + " runs it. Nothing here will launch code on the user's behalf.";
    }
    if (isApplicationBundle(path)) return "Refused: that folder is an application, and opening it would launch it.";
    if (isExecutableFile(path)) return "Refused: that file is executable, and opening it would run it.";
    return std::nullopt;
  }
  return "Refused: adapter_invoke opens http and https URLs, and local files that policy allows. The scheme \"" +
         scheme + "\" would be handed to whichever application claims it.";
}

}  // namespace nurlo::AdapterRegistry
