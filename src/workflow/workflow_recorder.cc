#include "workflow/workflow_recorder.h"

namespace nurlo {

WorkflowRecorder& WorkflowRecorder::shared() {
  static WorkflowRecorder* recorder = new WorkflowRecorder();
  return *recorder;
}

std::optional<std::string> WorkflowRecorder::record(const std::string&, const std::optional<mcp::Value>&,
                                                    const std::string&, const ToolCallContext&) {
  return std::nullopt;
}

}  // namespace nurlo
