// A step card's editable arguments, summary, arrows and argument labels.
#include "ui/screens/flow_step_card_model.h"

#include <gtest/gtest.h>

namespace nurlo::ui {
namespace {

using Argument = kit::WorkflowArgumentSnapshot;

kit::WorkflowStepSnapshot stepWith(std::vector<Argument> arguments) { return {2, "Do", "call", false, std::move(arguments)}; }

TEST(FlowStepCardModel, Labels) {
  struct Case {
    const char* key;
    const char* label;
  };
  for (const Case& c : {Case{"url", "Website"}, Case{"name", "App"}, Case{"title", "Looking for"},
                        Case{"timeout", "Wait (seconds)"}, Case{"max_results", "Max Results"},
                        Case{"windowTitle", "Window Title"}, Case{"dry-run", "Dry Run"}, Case{"URL", "U R L"},
                        Case{"___", ""}, Case{"Keys", "Keys"}, Case{"été_ÉTÉ", "Été É T É"}, Case{"a1 b", "A1 b"}})
    EXPECT_EQ(flowArgumentLabel(c.key), c.label) << c.key;
}

TEST(FlowStepCardModel, EditorArgumentsLeaveOutTheMachineKeys) {
  const auto step = stepWith({{"windowId", "1", false}, {"elementId", "2", false}, {"AXRole", "AXButton", false},
                              {"role", "button", false}, {"titleMatch", "exact", false}, {"bundleId", "x", false},
                              {"identifier", "y", false}, {"roleName", "Send", false}, {"axis", "x", false}});
  std::vector<std::string> keys;
  for (const auto& argument : FlowStepCardModel::editorArguments(step)) keys.push_back(argument.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"roleName", "axis"}));
}

TEST(FlowStepCardModel, SummaryValue) {
  struct Case {
    std::vector<Argument> arguments;
    std::optional<std::string> summary;
  };
  const Case cases[] = {
      {{{"url", "   ", false}, {"name", "Safari", false}}, "Safari"},
      {{{"name", "Safari", false}, {"url", " https://a.example ", false}}, "https://a.example"},
      {{{"text", "[redacted 27]", true}, {"app", "iTerm2", false}}, "Hidden"},
      {{{"app", "iTerm2", false}}, std::nullopt},
      // A copy's two places, one of them hidden, or one alone; a summary
      // key still comes first.
      {{{"from", "/home/u/a.txt", false}, {"to", " /home/u/Backup/a.txt ", false}},
       "/home/u/a.txt \u2192 /home/u/Backup/a.txt"},
      {{{"from", "[redacted 9]", true}, {"to", "/home/u/b.txt", false}}, "Hidden \u2192 /home/u/b.txt"},
      {{{"from", " ", false}, {"to", "/home/u/b.txt", false}}, "/home/u/b.txt"},
      {{{"from", "/home/u/a.txt", false}, {"path", "/home/u", false}, {"to", "/home/u/b.txt", false}}, "/home/u"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FlowStepCardModel::summaryValue(stepWith(c.arguments)), c.summary);
}

TEST(FlowStepCardModel, ArrowsStopAtTheEnds) {
  EXPECT_FALSE(FlowStepCardModel::canMoveUp(1));
  EXPECT_TRUE(FlowStepCardModel::canMoveUp(2));
  EXPECT_TRUE(FlowStepCardModel::canMoveDown(6, 7));
  EXPECT_FALSE(FlowStepCardModel::canMoveDown(7, 7));
}

}  // namespace
}  // namespace nurlo::ui
