/*
 * Maps three Finder operations onto file work: list and move go to FileTools, and reveal is done
 * here through the workspace. invoke is the same call with no judged places, so all dispatch
 * happens in invokeJudged, and only move uses those places.
 */
#include "adapters/finder_adapter.h"

#include "capabilities/file_tools.h"
#include "platform/platform.h"
#include "security/path_canonicalization.h"
#include "security/path_policy.h"
#include "tools/tool_arguments.h"

namespace nurlo {

namespace {

// The canonical path is used for the policy check, the existence test and the reveal, so all three
// concern the same item. Policy comes first, so a refused path is not reported as present or
// missing.
ToolText reveal(const std::string& given) {
  const std::string path = PathCanonicalization::canonicalPath(given);
  if (auto refusal = PathPolicy::check(path)) return ToolText::refused(refusal->humanMessage());
  Workspace& workspace = platform().workspace();
  // Selecting nothing in Finder is no success to report.
  if (!workspace.fileExists(path)) return ToolText::failed("Could not reveal " + path + " in Finder: nothing is there.");
  workspace.revealInFileViewer({path});
  return "Revealed " + path + " in Finder.";
}

}  // namespace

ToolText FinderAdapter::invoke(const std::string& operation, const ToolArguments& arguments) const {
  return invokeJudged(operation, arguments, {});
}

ToolText FinderAdapter::invokeJudged(const std::string& operation, const ToolArguments& arguments,
                                     const JudgedPlaces& judgedPlaces) const {
  // With no path given, the home folder is listed.
  if (operation == "list") return FileTools::filesList(arguments.text("path").value_or("~"));
  if (operation == "move") {
    auto from = arguments.text("from");
    auto to = arguments.text("to");
    if (!from || !to) return ToolText::failed("from and to are required");
    return FileTools::filesMove(*from, *to, judgedPlaces);
  }
  if (operation == "reveal") {
    auto path = arguments.text("path");
    if (!path) return ToolText::failed("path is required");
    return reveal(*path);
  }
  return ToolText::failed("Finder adapter supports list, move, reveal. Use Accessibility tools for anything else.");
}

}  // namespace nurlo
