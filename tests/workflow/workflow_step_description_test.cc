// The sentence and the call text of a workflow step.
#include "workflow/workflow_step_description.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

// Builds workflow steps in memory and checks the two texts workflowStepDescription derives from
// each: the plain sentence and the call text. Both tests make their steps through this helper,
// whose defaults leave the arguments empty and the selector absent, so a row names only what
// affects its text.
WorkflowStep step(std::string tool, std::map<std::string, std::string> arguments = {},
                  std::optional<ElementSelector> selector = {}) {
  WorkflowStep s;
  s.tool = std::move(tool);
  s.arguments = std::move(arguments);
  s.selector = std::move(selector);
  return s;
}

TEST(WorkflowStepDescription, Sentences) {
  struct Case {
    WorkflowStep step;
    const char* plain;
  };
  // An argument that is present wins even when empty: title "" beats the selector's "Done" and
  // gives "Wait for ". Likewise a selector title of "" gives "Press ", while an absent one gives
  // "Press the control".
  const Case cases[] = {
      {step("apps_launch", {{"bundleId", "com.apple.Safari"}, {"name", "Safari"}}), "Open Safari"},
      {step("App", {{"bundleId", "com.apple.Safari"}}), "Open com.apple.Safari"},
      {step("apps_activate"), "Open an app"},
      {step("inspect_application"), "Look at the frontmost app"},
      {step("navigate", {{"url", "https://example.com"}}), "Open https://example.com"},
      {step("navigate"), "Open a page"},
      {step("wait_for_element", {}, ElementSelector{.title = "Done"}), "Wait for Done"},
      {step("wait_for_element", {{"title", ""}}, ElementSelector{.title = "Done"}), "Wait for "},
      {step("wait_for_element"), "Wait for the screen"},
      {step("press_element", {}, ElementSelector{.title = ""}), "Press "},
      {step("press_element", {}, ElementSelector{.role = "AXButton"}), "Press the control"},
      {step("read_text"), "Read the page"},
      {step("cleanup_preview"), "Scan what can be cleaned on this Mac"},
      {step("cleanup_apply"), "Clean this Mac after you confirm the plan"},
      {step("find_element"), "Find element"},
      {step("Press_element"), "Press_element"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch; the tool name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(workflowStepDescription(c.step).plain, c.plain) << c.step.tool;
}

TEST(WorkflowStepDescription, CallTexts) {
  // elementId and windowId are passed but must not appear in the call text.
  EXPECT_EQ(workflowStepDescription(step("set_value", {{"value", "cats"}, {"elementId", "4"}, {"windowId", "2"}},
                                         ElementSelector{.role = "AXTextField", .title = "Search"}))
                .call,
            "set_value AXTextField \"Search\" value=cats");
  // Arguments follow the map's byte order, so "X" comes before "x" and "y" however they were
  // listed.
  EXPECT_EQ(workflowStepDescription(step("Click", {{"y", "2"}, {"X", "[redacted 5]"}, {"x", "1"}})).call,
            "Click X=[redacted 5] x=1 y=2");
  // Unlike in the sentence, an empty title adds nothing here, not even quotes.
  EXPECT_EQ(workflowStepDescription(step("press_element", {}, ElementSelector{.title = ""})).call, "press_element");
}

}  // namespace
}  // namespace nurlo
