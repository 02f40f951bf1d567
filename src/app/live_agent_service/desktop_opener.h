// Shows a folder in the desktop's file manager, or a file in its default
// application, through the desktop's own opener, xdg-open, found on the
// search path.
#pragma once

#include <string>

namespace nurlo::DesktopOpener {

// True when the opener ran and said it opened the path; false when there
// is no opener on `searchPath` (colon-separated) or it failed. An opener
// still running after a few seconds is taken to be showing the path and is
// left to run. Blocks while it waits: call it off the main thread.
bool open(const std::string& path, const std::string& searchPath);

}  // namespace nurlo::DesktopOpener
