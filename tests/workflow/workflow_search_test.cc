// Search over stored workflow documents: step haystacks and hits with the
// numbers of the steps that match on their own.
#include "workflow/workflow_search.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

WorkflowStep step(std::string tool, std::map<std::string, std::string> arguments,
                  std::optional<ElementSelector> selector = {}) {
  WorkflowStep s;
  s.tool = std::move(tool);
  s.arguments = std::move(arguments);
  s.selector = std::move(selector);
  return s;
}

WorkflowDocument document(std::string id, std::string name, std::vector<WorkflowStep> steps) {
  WorkflowDocument d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.steps = std::move(steps);
  return d;
}

TEST(WorkflowSearch, StepHaystackHoldsEverythingAStepSays) {
  EXPECT_EQ(workflowStepHaystack(step("press_element", {{"elementId", "4"}, {"Mode", "Fast"}},
                                      ElementSelector{.role = "AXButton", .title = "Send", .windowTitle = "Inbox"})),
            "press_element press send axbutton send inbox mode=fast elementid=4");
}

TEST(WorkflowSearch, HitsCarryTheStepsThatMatchAlone) {
  const std::vector<WorkflowDocument> documents = {
      document("A", "Greeting",
               {step("apps_launch", {{"name", "Notes"}}), step("type_text", {{"text", "hello world"}})}),
      document("B", "Notes cleanup", {}),
  };
  auto hits = workflowSearch("hello", documents);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].document.id, "A");
  EXPECT_EQ(hits[0].steps, std::vector<int64_t>{2});
  // A key=value token matches through the step's text as a whole.
  EXPECT_EQ(workflowSearch("text=hello", documents)[0].steps, std::vector<int64_t>{2});

  hits = workflowSearch("notes", documents);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].document.id, "B");  // by its name, above A's step
  EXPECT_TRUE(hits[0].steps.empty());
  EXPECT_EQ(hits[1].steps, std::vector<int64_t>{1});

  hits = workflowSearch(" \n", documents);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].document.id, "A");
  EXPECT_TRUE(hits[0].steps.empty() && hits[1].steps.empty());
  EXPECT_TRUE(workflowSearch("zzz", documents).empty());
}

}  // namespace
}  // namespace nurlo
