#include "workflow/workflow_player.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "accessibility/element_recovery.h"
#include "gateway/tool_gateway.h"
#include "security/emergency_stop.h"
#include "security/mcp_tool_error.h"
#include "session/runtime_store.h"
#include "support/ascii_text.h"
#include "tools/text_result.h"
#include "workflow/workflow_capture.h"
#include "workflow/workflow_file_check.h"
#include "workflow/workflow_recorder.h"
#include "workflow/workflow_replies.h"
#include "workflow/workflow_run_stop.h"
#include "workflow/workflow_store.h"

namespace nurlo::WorkflowPlayer {
namespace {

constexpr std::array<std::string_view, 12> kWindowIdTools = {
    "navigate",       "wait_for_element", "inspect_window", "focus_window",  "diff_window",      "ocr_region",
    "read_text",      "windows_focus",    "windows_move",   "windows_resize", "windows_minimize", "windows_close"};

// The stored arguments as values again. Values hidden at recording time are
// left out, and so are the element and window ids, which meant something only
// in the process that handed them out, and a count of dropped arguments that
// older recordings kept as one more.
mcp::Value replayedArguments(const WorkflowStep& step) {
  mcp::Value arguments = mcp::Value::object();
  for (const auto& [name, text] : step.arguments) {
    if (WorkflowStep::isHiddenValue(text) || name == "elementId" || name == "windowId") continue;
    if (WorkflowStep::isCountOfDropped(name, text)) continue;
    arguments[name] = WorkflowRecorder::decode(text);
  }
  return arguments;
}

// A step the replay leaves out unless it is the one whose text is the result.
bool skipped(const WorkflowStep& step, int64_t number, std::optional<int64_t> resultStep) {
  return WorkflowCapture::isSkipUnlessResult(step.tool) && number != resultStep;
}

// The first step the replay would run that lacks an argument its tool
// requires because the value was hidden at recording time.
std::optional<WorkflowRunRefusal::Hidden> firstHiddenRequired(const WorkflowDocument& document,
                                                              const RequiredArguments& required) {
  const std::optional<int64_t> resultStep = document.resultStepNumber();
  for (size_t index = 0; index < document.steps.size(); ++index) {
    const WorkflowStep& step = document.steps[index];
    const auto number = static_cast<int64_t>(index + 1);
    if (skipped(step, number, resultStep)) continue;
    // In the schema's order: the argument a person would be asked for first.
    for (const std::string& name : required(step.tool)) {
      auto stored = step.arguments.find(name);
      if (stored != step.arguments.end() && WorkflowStep::isHiddenValue(stored->second)) {
        return WorkflowRunRefusal::Hidden{number, step.tool, name};
      }
    }
  }
  return std::nullopt;
}

// One replay, from the loaded document to its answer.
class Replay {
 public:
  Replay(std::chrono::steady_clock::time_point start, WorkflowDocument document, kit::WorkflowRunTrigger trigger,
         const Services& services)
      : start_(start), document_(std::move(document)), trigger_(trigger), services_(services) {}

  // The failed run of a workflow a step of which cannot run as recorded.
  std::optional<mcp::CallToolResult> refuseIfUnplayable() {
    if (auto reason = cannotRun(document_, readerOf(trigger_), services_.requiredArguments)) {
      return finish(*reason, false, std::nullopt);
    }
    return std::nullopt;
  }

  mcp::CallToolResult run(const std::string& reference, const ToolCallContext& context) {
    // Nothing is asked or done while a step cannot run as recorded.
    if (auto refused = refuseIfUnplayable()) return std::move(*refused);
    lines_.push_back(WorkflowReplies::inspect(*services_.store, reference).text + "\n\nRunning " +
                     std::to_string(document_.steps.size()) +
                     " steps. Each step is re-checked against current policy; earlier approval is not reused unless "
                     "a grant exists.");
    const std::optional<int64_t> resultStep = document_.resultStepNumber();
    std::optional<std::string> resultText;

    for (size_t index = 0; index < document_.steps.size(); ++index) {
      const WorkflowStep& step = document_.steps[index];
      const auto number = static_cast<int64_t>(index + 1);
      if (skipped(step, number, resultStep)) continue;
      if (services_.emergencyStopActive()) {
        return finish(WorkflowRunStop::stopped(number), false, std::nullopt);
      }
      if (context.stop.stop_requested()) {
        return finish(WorkflowRunStop::cancelled(number), false, std::nullopt);
      }

      mcp::Value arguments = replayedArguments(step);
      if (step.selector) {
        if (auto id = services_.recover(*step.selector)) {
          arguments["elementId"] = static_cast<double>(*id);
          if (step.arguments.contains("windowId") || passesWindowId(step.tool)) {
            arguments["windowId"] = static_cast<double>(*id);
          }
        }
      }
      mcp::CallToolResult result = services_.callTool({step.tool, std::move(arguments), std::nullopt}, context);
      // A failed step is read by people: its sentence, not the envelope for programs.
      const std::string recorded = recordedToolText(result);
      const std::string text =
          result.isError.value_or(false) ? std::string(withoutErrorEnvelope(recorded)) : recorded;
      const std::string label = "Step " + std::to_string(number) + " " + step.tool;
      lines_.push_back(label + ": " + text);
      if (number == resultStep) resultText = text;
      if (result.isError.value_or(false)) return finish(label + " failed: " + text, false, number);
    }
    return finish(resultText.value_or(""), true, resultText ? resultStep : std::nullopt);
  }

 private:
  mcp::CallToolResult finish(const std::string& outcome, bool succeeded, std::optional<int64_t> stepNumber) {
    const std::string text(AsciiText::trimmed(outcome));
    const auto at = std::chrono::system_clock::now();
    std::optional<std::string> stepTool;
    if (stepNumber && *stepNumber >= 1 && *stepNumber <= static_cast<int64_t>(document_.steps.size())) {
      stepTool = document_.steps[static_cast<size_t>(*stepNumber - 1)].tool;
    }
    services_.store->saveResult({document_.id, at, succeeded, stepNumber, stepTool, text});
    const auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    services_.store->appendRun({at, succeeded, stepNumber, stepTool, trigger_, duration.count(), text}, document_.id);
    services_.workflowsChanged();

    // Refused before anything ran: the reason is the whole answer.
    if (lines_.empty()) return TextResult::fail(text);
    std::string reply;
    for (const std::string& line : lines_) reply += (reply.empty() ? "" : "\n") + line;
    if (!succeeded) return TextResult::fail(reply + "\n\nResult: did not finish:\n" + text);
    std::string label = "Result";
    if (stepNumber && stepTool) label += " (step " + std::to_string(*stepNumber) + " " + *stepTool + ")";
    return TextResult::ok(reply + "\n\n" + label + ":\n" + text);
  }

  const std::chrono::steady_clock::time_point start_;
  WorkflowDocument document_;
  kit::WorkflowRunTrigger trigger_;
  const Services& services_;
  std::vector<std::string> lines_;
};

}  // namespace

Services processServices() {
  return {&WorkflowStore::shared(),
          [](const ElementSelector& selector) { return ElementRecovery::recover(selector, true); },
          [](const mcp::CallToolParams& call, const ToolCallContext& context) {
            return ToolGateway::run(call, context);
          },
          [] { return EmergencyStop::shared().isActive(); },
          [] { RuntimeStore::shared().noteWorkflowsChanged(); },
          ToolGateway::requiredArguments};
}

Reader readerOf(kit::WorkflowRunTrigger trigger) {
  return trigger == kit::WorkflowRunTrigger::manual ? Reader::person : Reader::client;
}

std::optional<std::string> cannotRun(const WorkflowDocument& document, Reader reader) {
  return cannotRun(document, reader, ToolGateway::requiredArguments);
}

std::optional<std::string> cannotRun(const WorkflowDocument& document, Reader reader,
                                     const RequiredArguments& required) {
  auto hidden = firstHiddenRequired(document, required);
  std::vector<WorkflowFileCheck::PlannedCall> planned;
  const std::optional<int64_t> resultStep = document.resultStepNumber();
  for (size_t index = 0; index < document.steps.size(); ++index) {
    const WorkflowStep& step = document.steps[index];
    const auto number = static_cast<int64_t>(index + 1);
    // Nothing past a step that cannot run is reached.
    if (hidden && number >= hidden->number) break;
    if (!skipped(step, number, resultStep)) planned.push_back({number, step.tool, replayedArguments(step)});
  }
  // The step the replay would fail on first.
  if (auto refused = WorkflowFileCheck::firstRefusal(planned)) {
    return WorkflowRunRefusal::files(*refused, document.id, reader);
  }
  if (hidden) return WorkflowRunRefusal::hidden(*hidden, document.id, reader);
  return std::nullopt;
}

std::optional<mcp::CallToolResult> refuseIfUnplayable(const std::string& id, kit::WorkflowRunTrigger trigger) {
  const Services services = processServices();
  auto document = services.store->load(id);
  if (!document) return std::nullopt;
  return Replay(std::chrono::steady_clock::now(), std::move(*document), trigger, services).refuseIfUnplayable();
}

bool passesWindowId(std::string_view tool) { return std::ranges::find(kWindowIdTools, tool) != kWindowIdTools.end(); }

mcp::CallToolResult play(const std::string& id, kit::WorkflowRunTrigger trigger, const ToolCallContext& context) {
  return play(id, trigger, context, processServices());
}

mcp::CallToolResult play(const std::string& id, kit::WorkflowRunTrigger trigger, const ToolCallContext& context,
                         const Services& services) {
  const auto start = std::chrono::steady_clock::now();
  auto document = services.store->load(id);
  if (!document) return MCPToolError{MCPToolError::Code::executionFailure, document.error().description(), {}}.result();
  // Every call a replay makes is marked as one, whoever started it.
  ToolCallContext replaying = context;
  replaying.replaying = true;
  return Replay(start, std::move(*document), trigger, services).run(id, replaying);
}

}  // namespace nurlo::WorkflowPlayer
