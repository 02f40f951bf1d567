// Shows a folder in the desktop's file manager through the desktop's own
// opener, xdg-open, found on the search path.
#pragma once

#include <string>

namespace nurlo::DesktopFolder {

// True when the opener ran and said it opened the folder; false when there
// is no opener on `searchPath` (colon-separated) or it failed. An opener
// still running after a few seconds is taken to be showing the folder and is
// left to run. Blocks while it waits: call it off the main thread.
bool open(const std::string& folder, const std::string& searchPath);

}  // namespace nurlo::DesktopFolder
