// Turns the tool calls that pass the gateway into workflow steps: an explicit
// recording started and stopped by the workflow tools, and an automatic
// capture that groups consecutive actions into a pending workflow and
// rewrites it after every action. One recorder per process; only the pending
// files are shared with other processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mcp/types.h"
#include "platform/clock.h"
#include "support/thread_annotations.h"
#include "support/tool_text.h"
#include "tools/tool_call_context.h"
#include "workflow/workflow_document.h"
#include "workflow/workflow_step.h"

namespace nurlo {

class ElementRegistry;
class WorkflowStore;

class WorkflowRecorder {
 public:
  // A step keeps its arguments whole up to kMaxStepArgumentsBytes, as much
  // as one client's message carries. A recording, held until it stops,
  // keeps values longer than kLongArgumentBytes whole only until
  // kMaxLongArgumentBytes of them are kept. A capture is made unasked and
  // rewritten whole after every action, and every window of the app reads
  // it: its steps keep at most kMaxCapturedStepBytes of names and values,
  // its long values at most kMaxCapturedLongBytes in all, and the whole
  // capture at most kMaxCapturedBytes, each step counted with
  // kCapturedStepCostBytes and its tool's name beside its arguments. A value
  // past any bound is kept as "[redacted N]", which a replay that needs it
  // refuses, naming it; a call whose argument names alone pass a capture's
  // step joins no capture, and nor does one that a full capture has no room
  // for even so: it stays open, full, until the calls pause.
  static constexpr size_t kMaxStepArgumentsBytes = 4 * 1024 * 1024;
  static constexpr size_t kLongArgumentBytes = 8 * 1024;
  static constexpr size_t kMaxLongArgumentBytes = 4 * 1024 * 1024;
  static constexpr size_t kMaxCapturedStepBytes = 64 * 1024;
  static constexpr size_t kMaxCapturedLongBytes = 256 * 1024;
  static constexpr size_t kMaxCapturedBytes = 512 * 1024;
  static constexpr size_t kCapturedStepCostBytes = 128;
  // A capture is named after the start of its first step's sentence, in
  // characters and at most four bytes for each.
  static constexpr size_t kLongestCaptureSentence = 80;  // characters

  // Read anew at every call, so a changed configuration applies at once.
  struct Settings {
    bool captureWorkflows = true;
    double captureIdleGap = 60;  // seconds; a longer pause closes the capture
  };
  using SettingsSource = std::function<Settings()>;

  // Over the shared store and element registry, the system clock and the
  // active configuration's policy settings.
  static WorkflowRecorder& shared();

  // A recorder of its own (tests); the process uses shared().
  WorkflowRecorder(WorkflowStore& store, ElementRegistry& registry, Clock& clock, SettingsSource settings);
  WorkflowRecorder(const WorkflowRecorder&) = delete;
  WorkflowRecorder& operator=(const WorkflowRecorder&) = delete;

  // Starts an explicit recording, dropping one in progress unsaved; no name
  // gives "Untitled workflow". Answers the reply text.
  std::string start(std::optional<std::string> name);
  // Saves the recording, whatever its number of steps, and answers the
  // store's reply, or says that nothing is being recorded.
  ToolText stop();

  // Called by the gateway after every tool that ran, whatever its outcome.
  // The id of the capture the call joined (or kept alive), or none: workflow
  // tools, calls of a replay, calls while capture is off, and look-around
  // calls with no capture open.
  std::optional<std::string> record(const std::string& tool, const std::optional<mcp::Value>& arguments,
                                    const std::string& recordText, const ToolCallContext& context);

  // The step a call makes: arguments as text with secrets, user content and
  // the values past kMaxStepArgumentsBytes replaced by "[redacted N]", and
  // the selector of the element or window the call addressed.
  WorkflowStep step(const std::string& tool, const std::optional<mcp::Value>& arguments) const;

  // The one mapping between an argument value and the text a step stores.
  static std::string encode(const mcp::Value& value);
  static mcp::Value decode(const std::string& text);

  // A new capture named after its first step and the time ("Open Safari —
  // 13 Dec 18:19"), with no steps yet; a sentence longer than
  // kLongestCaptureSentence characters is cut there and ends in "…".
  static WorkflowDocument newCandidate(const WorkflowStep& firstStep, std::chrono::system_clock::time_point at,
                                       std::optional<std::string> capturedFrom);

 private:
  struct MadeStep;
  MadeStep make(const std::string& tool, const std::optional<mcp::Value>& arguments) const;

  WorkflowStore& store_;
  ElementRegistry& registry_;
  Clock& clock_;
  SettingsSource settings_;

  Mutex lock_;
  std::optional<WorkflowDocument> active_ GUARDED_BY(lock_);
  size_t activeRoom_ GUARDED_BY(lock_) = 0;  // for long values in the recording
  // Shared with the store's writer, which takes its state when it comes to
  // write it, and so outlives its closing until written.
  struct OpenCapture;
  std::shared_ptr<OpenCapture> capture_ GUARDED_BY(lock_);
  std::optional<Clock::TimePoint> lastCaptureAt_ GUARDED_BY(lock_);  // never cleared once set
};

}  // namespace nurlo
