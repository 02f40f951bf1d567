/*
 * Answers two yes-or-no questions about a tool's name by a linear search through fixed lists; a
 * name on neither list gets false from both.
 */
#include "workflow/workflow_capture.h"

#include <algorithm>
#include <array>

namespace nurlo::WorkflowCapture {
namespace {

constexpr std::array<std::string_view, 17> kLookaround = {
    "inspect_application", "inspect_desktop", "inspect_window", "find_element", "Snapshot",       "Screenshot",
    "diff_window",         "windows_list",    "apps_list",      "shortcuts_list", "system_info",  "files_list",
    "files_search",        "files_metadata",  "cursor_demo",    "cleanup_preview", "Wait"};

// The list above without inspect_application, inspect_window and find_element. The size is written
// out: taking a name away without lowering it leaves an empty entry, which an empty tool name
// would match.
constexpr std::array<std::string_view, 14> kSkipUnlessResult = {
    "Snapshot",     "Screenshot", "diff_window",  "inspect_desktop", "windows_list",  "apps_list",       "shortcuts_list",
    "system_info",  "files_list", "files_search", "files_metadata",  "cursor_demo",   "cleanup_preview", "Wait"};

}  // namespace

bool isLookaround(std::string_view tool) { return std::ranges::find(kLookaround, tool) != kLookaround.end(); }

bool isSkipUnlessResult(std::string_view tool) {
  return std::ranges::find(kSkipUnlessResult, tool) != kSkipUnlessResult.end();
}

}  // namespace nurlo::WorkflowCapture
