// Automatic capture of tool calls into workflows. Until workflows exist the
// recorder keeps nothing; the gateway already hands it every call that ran.
#pragma once

#include <optional>
#include <string>

#include "gateway/tool_call_context.h"
#include "mcp/types.h"

namespace nurlo {

class WorkflowRecorder {
 public:
  static WorkflowRecorder& shared();

  // The id of the capture the call was added to, or none (workflow tools,
  // calls during a replay, calls no capture keeps).
  std::optional<std::string> record(const std::string& tool, const std::optional<mcp::Value>& arguments,
                                    const std::string& recordText, const ToolCallContext& context);

 private:
  WorkflowRecorder() = default;
};

}  // namespace nurlo
