/*
 * Builds two texts from one workflow step: a sentence chosen by tool name, and a one-line call
 * made of the tool, its selector and its arguments. Both are computed afresh from the step alone,
 * apart from the tool titles looked up in ToolProfiles.
 */
#include "workflow/workflow_step_description.h"

#include <optional>

#include "security/tool_profiles.h"

namespace nurlo {
namespace {

// A key that is present with an empty value comes back as an empty string, not as nullopt, so a
// caller's value_or fallback applies only to a missing key.
std::optional<std::string> argument(const WorkflowStep& step, const char* key) {
  auto it = step.arguments.find(key);
  if (it == step.arguments.end()) return std::nullopt;
  return it->second;
}

// No selector and a selector without a title give the same nullopt, so callers need one fallback
// for both.
std::optional<std::string> selectorTitle(const WorkflowStep& step) {
  if (!step.selector) return std::nullopt;
  return step.selector->title;
}

std::string plainSentence(const WorkflowStep& step) {
  const std::string& tool = step.tool;
  // The name wins over the bundleId: with only bundleId=com.example.app the sentence is "Open
  // com.example.app", with neither "Open an app".
  if (tool == "apps_launch" || tool == "App" || tool == "apps_activate")
    return "Open " + argument(step, "name").value_or(argument(step, "bundleId").value_or("an app"));
  if (tool == "inspect_application") return "Look at " + argument(step, "name").value_or("the frontmost app");
  if (tool == "navigate") return "Open " + argument(step, "url").value_or("a page");
  if (tool == "wait_for_element")
    return "Wait for " + argument(step, "title").value_or(selectorTitle(step).value_or("the screen"));
  if (tool == "press_element") return "Press " + selectorTitle(step).value_or("the control");
  if (tool == "read_text") return "Read " + selectorTitle(step).value_or("the page");
  if (tool == "cleanup_preview") return "Scan what can be cleaned on this Mac";
  if (tool == "cleanup_apply") return "Clean this Mac after you confirm the plan";
  const auto& profiles = ToolProfiles::all();
  auto row = profiles.find(tool);
  // A tool without a profile is shown by its raw name, so the sentence still says which tool runs.
  return row != profiles.end() ? row->second.title : tool;
}

std::string callText(const WorkflowStep& step) {
  std::string call = step.tool;
  if (step.selector && step.selector->role) call += " " + *step.selector->role;
  if (step.selector && step.selector->title && !step.selector->title->empty())
    call += " \"" + *step.selector->title + "\"";
  // Element and window ids mean nothing outside the process that made them.
  for (const auto& [key, value] : step.arguments) {
    if (key == "windowId" || key == "elementId") continue;
    call += " " + key + "=" + value;
  }
  return call;
}

}  // namespace

WorkflowStepDescription workflowStepDescription(const WorkflowStep& step) {
  return {plainSentence(step), callText(step)};
}

}  // namespace nurlo
