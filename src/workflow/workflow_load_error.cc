/*
 * Puts each kind of load failure into one sentence by visiting the variant with one overload per
 * alternative, so an alternative added without its own overload does not compile.
 */
#include "workflow/workflow_load_error.h"

#include "support/json_reader.h"

namespace nurlo {

std::string WorkflowLoadError::description() const {
  struct Describe {
    std::string operator()(const Missing& missing) const { return "No workflow named " + missing.reference + "."; }
    std::string operator()(const Corrupted& corrupted) const {
      return "Workflow file " + corrupted.fileName + " is corrupted: " + corrupted.reason;
    }
    std::string operator()(const TooDeep& tooDeep) const {
      return "Workflow file " + tooDeep.fileName + " can't be read: it nests more than " +
             std::to_string(JsonReader::kDeepestOutside) + " levels deep.";
    }
    // The limit here is fixed text, while the depth above follows its constant, so a changed size
    // limit needs this sentence edited by hand.
    std::string operator()(const TooLarge& tooLarge) const {
      return "Workflow file " + tooLarge.fileName + " is too large to read: " + std::to_string(tooLarge.bytes) +
             " bytes, past the 6 MiB a workflow may hold.";
    }
    std::string operator()(const UnsupportedVersion& unsupported) const {
      return "Workflow is version " + std::to_string(unsupported.version) + ", which this build cannot run.";
    }
  };
  return std::visit(Describe{}, reason);
}

}  // namespace nurlo
