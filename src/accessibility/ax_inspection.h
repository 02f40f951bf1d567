// What inspect_application and inspect_window tell a client: the windows of
// an application with their ids, and the interactive elements of a window
// with theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

struct RunningApplication;

// Whether a listing shows a protected application's window titles. Reading
// them is asked for by policy; a listing that goes unasked hides them.
enum class ProtectedTitles { shown, hidden };

// What a listing shows in place of a protected application's window title.
inline constexpr const char* kHiddenTitle = "(hidden: protected application)";

// Whether the running application is a protected one under the active
// configuration, judged as policy judges it (bundle identifier, name and path).
bool isProtectedApp(const RunningApplication& application);

// The application by name or bundle identifier (the frontmost one when
// absent or empty): a heading and one line per window, each window
// registered so its id can be used later.
ToolText inspectApplication(const std::optional<std::string>& nameOrBundleId,
                            ProtectedTitles titles = ProtectedTitles::shown);

// The described rows of the window (or any registered element) with this id,
// or the registry's explanation when the id is stale or unknown.
ToolText inspectWindow(int64_t id);

}  // namespace nurlo
