/*
 * Picks the list of Qt platforms for this process and finds out whether windows can appear.
 * prepare() must run before Qt reads QT_QPA_PLATFORM, and settle() after, with the name of the
 * platform that came up; between them the variable holds the widened list, while asked and
 * replaced remember what to put back. The shown flag is atomic, as the listener's thread reads it
 * through windowsShown(); the other two are plain, so prepare() and settle() must not run at the
 * same time.
 */
#include "runtime/app_display.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "support/warn.h"

namespace nurlo::AppDisplay {

namespace {

constexpr const char* kFallback = "offscreen";
constexpr const char* kWithoutWindows = "the app keeps serving MCP on its loopback port without windows";

std::atomic<bool> shown{true};
// QT_QPA_PLATFORM before prepare() replaced it.
std::optional<std::string> asked;
bool replaced = false;

bool set(const Lookup& environment, const std::string& name) {
  auto value = environment(name);
  return value && !value->empty();
}

std::string lower(std::string text) {
  // Taken as unsigned char because tolower is undefined for a negative char.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The plugin names of a platform list such as "wayland:option;xcb".
std::vector<std::string> names(const std::string& list) {
  std::vector<std::string> found;
  size_t start = 0;
  // The last entry ends at the list's end, which puts start past it and stops the loop;
  // "Wayland:a;;xcb" gives wayland and xcb, the empty entry dropped.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    entry = lower(entry.substr(0, entry.find(':')));
    if (!entry.empty()) found.push_back(entry);
    start = end + 1;
  }
  return found;
}

bool isIn(const std::vector<std::string>& list, const std::string& name) {
  return std::ranges::find(list, name) != list.end();
}

std::string ownChoice(const Lookup& environment) {
  if (set(environment, "QT_QPA_PLATFORM")) return *environment("QT_QPA_PLATFORM");
  const bool wayland = set(environment, "WAYLAND_DISPLAY") || environment("XDG_SESSION_TYPE") == "wayland";
  if (!wayland) return "xcb";
  // The two names are joined so that one search covers both: "ubuntu:GNOME" with no session
  // desktop becomes "ubuntu:gnome:", which puts xcb first.
  const std::string desktop =
      lower(environment("XDG_CURRENT_DESKTOP").value_or("") + ":" + environment("XDG_SESSION_DESKTOP").value_or(""));
  return desktop.find("gnome") != std::string::npos ? "xcb;wayland" : "wayland;xcb";
}

Lookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
  };
}

std::string toSee(bool platformNamed) {
  if (platformNamed) {
    return " (unset QT_QPA_PLATFORM or name a platform Qt has, and set DISPLAY or WAYLAND_DISPLAY to a running "
           "display, to see them).";
  }
  return " (set DISPLAY or WAYLAND_DISPLAY to a running display to see them).";
}

}  // namespace

bool available(const Lookup& environment) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (set(environment, name)) return true;
  }
  return false;
}

std::string platformsToTry(const Lookup& environment) {
  std::string list = ownChoice(environment);
  // An offscreen already named is not added twice; "wayland;xcb" becomes "wayland;xcb;offscreen".
  if (!isIn(names(list), kFallback)) list += std::string(";") + kFallback;
  return list;
}

bool fellBack(const Lookup& environment, const std::string& platform) {
  return lower(platform) == kFallback && !isIn(names(ownChoice(environment)), kFallback);
}

std::string unusableLine(const Lookup& environment) {
  std::string named;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (!set(environment, name)) continue;
    if (!named.empty()) named += ", ";
    named += std::string(name) + "=" + *environment(name);
  }
  return "no usable display (" + named + "); " + kWithoutWindows + toSee(set(environment, "QT_QPA_PLATFORM"));
}

bool windowsShown() { return shown.load(); }

void prepare() {
  const Lookup environment = processEnvironment();
  if (!available(environment)) {
    // On this path replaced stays false, so settle() leaves offscreen in place and returns false.
    shown = false;
    ::setenv("QT_QPA_PLATFORM", kFallback, 1);
    warn(std::string("no display; ") + kWithoutWindows + toSee(false));
    return;
  }
  asked = environment("QT_QPA_PLATFORM");
  ::setenv("QT_QPA_PLATFORM", platformsToTry(environment).c_str(), 1);
  replaced = true;
}

bool settle(const std::string& platform) {
  if (!replaced) return shown.load();
  replaced = false;
  // A variable that was set but empty is put back as empty, not removed.
  if (asked) {
    ::setenv("QT_QPA_PLATFORM", asked->c_str(), 1);
  } else {
    ::unsetenv("QT_QPA_PLATFORM");
  }
  // Looked up after the variable is put back: with the list from prepare() still in it, offscreen
  // would seem asked for and fellBack() would never be true.
  const Lookup environment = processEnvironment();
  if (fellBack(environment, platform)) {
    shown = false;
    warn(unusableLine(environment));
  }
  return shown.load();
}

}  // namespace nurlo::AppDisplay
