// Whether the application has a screen to show its windows on. Without one,
// or with one it cannot use, it still serves MCP: Qt is sent to its
// offscreen platform and the user is told, in one line, what to do.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace nurlo::AppDisplay {

using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

// A display exists when DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set
// and not empty.
bool available(const Lookup& environment);

// The platforms Qt is given to try, in order: the ones it would pick itself
// (QT_QPA_PLATFORM as set, else Wayland before X where a Wayland session is
// named, but not on GNOME, which Qt runs on X), then "offscreen", so a
// display that cannot be used falls back instead of ending the process.
std::string platformsToTry(const Lookup& environment);

// Whether Qt, having settled on `platform`, fell back to offscreen where the
// environment asked for something else.
bool fellBack(const Lookup& environment, const std::string& platform);

// The one line for a display that cannot be used: which variables named it,
// and what to set to see the windows.
std::string unusableLine(const Lookup& environment);

// Checks this process's environment; without a display it sets
// QT_QPA_PLATFORM to "offscreen" and writes the one line that says so, with
// one it gives Qt the platforms to try.
void prepare();

// Called once Qt has settled on its platform: puts QT_QPA_PLATFORM back as it
// was for the processes started from here, and when Qt fell back, writes the
// one line that says so. Answers whether the windows can be seen.
bool settle(const std::string& platform);

// False once prepare() found no display or settle() a fallback: the windows
// exist but nobody sees them, so no question can be answered in them.
bool windowsShown();

}  // namespace nurlo::AppDisplay
