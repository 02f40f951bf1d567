// Workflow and step snapshots: what their search index holds and how a
// typed filter matches them.
#include "kit/workflow_snapshot.h"

#include <gtest/gtest.h>

namespace nurlo::kit {
namespace {

WorkflowStepSnapshot step(int64_t number, std::string plain, std::string call,
                          std::vector<WorkflowArgumentSnapshot> arguments = {}) {
  return {number, std::move(plain), std::move(call), false, std::move(arguments)};
}

// The words given to the result and the run, such as `invoice`, occur in no id, name or step, so a
// query that found them would show those parts had reached the index.
WorkflowSnapshot snapshot(std::vector<WorkflowStepSnapshot> steps) {
  WorkflowResultSnapshot result{{}, true, 2, "read_text", "quarterly figures"};
  WorkflowRunSnapshot run{{}, true, 2, "read_text", WorkflowRunTrigger::client, 10, "invoice totals"};
  return WorkflowSnapshot("7F3A-ID", "Morning report", {}, static_cast<int64_t>(steps.size()), 0, std::move(steps),
                          "Claude", std::nullopt, result, WorkflowScheduleSnapshot::off(), {run});
}

TEST(WorkflowSnapshot, MatchesWhatItIndexesAndNothingElse) {
  WorkflowSnapshot workflow =
      snapshot({step(1, "Open Safari", "apps_launch name=Safari", {{"name", "Safari", false}}),
                step(2, "Type text", "type_text text=[redacted 12]", {{"text", "[redacted 12]", true}})});
  struct Case {
    const char* query;
    bool matches;
  };
  // `7f3a-id` finds `7F3A-ID`, so case is ignored. `morning safari` takes one word from the name
  // and one from a step, while `morning zzz` fails for its one missing word.
  const Case cases[] = {
      {"", true},           {"  \n", true},     {"7f3a-id", true},  {"7F3A", true},
      {"morning", true},    {"safari", true},   {"redacted", true}, {"morning safari", true},
      {"quarterly", false}, {"invoice", false}, {"claude", false},  {"morning zzz", false},
  };
  for (const Case& c : cases) EXPECT_EQ(workflow.matches(c.query), c.matches) << c.query;

  // With no steps, `report` is still found through the name, so `safari` above must have come from
  // a step.
  WorkflowSnapshot empty = snapshot({});
  EXPECT_TRUE(empty.searchIndex().secondary().blob().empty());
  EXPECT_TRUE(empty.matches("report"));
  EXPECT_FALSE(empty.matches("safari"));
}

TEST(WorkflowSnapshot, EqualityIsMemberwise) {
  // The builds differ only in a flag of a nested argument, so the inequality shows that comparison
  // reaches that deep.
  auto build = [](bool redacted) {
    return snapshot({step(1, "Type text", "type_text text=x", {{"text", "x", redacted}})});
  };
  EXPECT_EQ(build(false), build(false));
  EXPECT_NE(build(false), build(true));
}

TEST(WorkflowStepSnapshot, MatchesItsNumberOrItsTexts) {
  WorkflowStepSnapshot second = step(2, "Press Send", "press_element AXButton \"Send\"", {{"to", "ann", false}});
  struct Case {
    const char* query;
    bool matches;
  };
  // Blanks around the number are dropped but its digits must be the same, so `02` fails. `ann`
  // stands only in the argument's value, not in the call text.
  const Case cases[] = {
      {"2", true},    {" 2 ", true}, {"02", false}, {"", true},          {" \t", true},
      {"send", true}, {"ann", true}, {"3", false},  {"send zzz", false}, {"axbutton", true},
  };
  for (const Case& c : cases) EXPECT_EQ(second.matches(c.query), c.matches) << c.query;
}

}  // namespace
}  // namespace nurlo::kit
