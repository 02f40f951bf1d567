/*
 * Turns the reason held in the variant into one English sentence, filling in the numbers or key
 * that the reason carries.
 */
#include "workflow/workflow_edit_error.h"

namespace nurlo {

std::string WorkflowEditError::description() const {
  struct Describe {
    std::string operator()(const NoSuchStep& e) const {
      return "There is no step " + std::to_string(e.asked) + "; this workflow has " + std::to_string(e.count) +
             " steps.";
    }
    std::string operator()(const NoSuchArgument& e) const {
      return "Step " + std::to_string(e.step) + " has no argument named " + e.key + ".";
    }
    std::string operator()(const EmptyWorkflow&) const { return "This workflow has no steps to edit."; }
    std::string operator()(const MissingKey&) const { return "key is required when you pass a value."; }
    std::string operator()(const NothingToChange&) const {
      return "Nothing to change. Pass key and value, or timeout, waitFor or expect.";
    }
  };
  // The visitor needs an overload for each alternative: a reason added to the variant without one
  // does not compile.
  return std::visit(Describe{}, reason);
}

}  // namespace nurlo
