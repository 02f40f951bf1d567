// Turns the tool calls that pass the gateway into workflow steps: an explicit
// recording started and stopped by the workflow tools, and an automatic
// capture that groups consecutive actions into a pending workflow and
// rewrites it after every action. One recorder per process; only the pending
// files are shared with other processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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
  // Everything is counted as the file writes it, JSON escapes included,
  // each step with kStepCostBytes and its tool's name, and each argument
  // and selector field with kFieldCostBytes beside its name and value.
  // A step keeps its arguments whole up to kMaxStepArgumentsBytes, as much
  // as one client's message carries. A recording, held until it stops,
  // keeps values longer than kLongArgumentBytes whole only until
  // kMaxLongArgumentBytes of them are kept, and kMaxRecordedBytes in all; a
  // call that does not fit even with its values hidden fills it, and it
  // records no call after that. A capture is made unasked and rewritten
  // whole after every action, and every window of the app reads it: its
  // steps keep at most kMaxCapturedStepBytes of names, values and selector,
  // its long values at most kMaxCapturedLongBytes in all, and the whole
  // capture at most kMaxCapturedBytes. A value past any bound is kept as
  // "[redacted N]", which a replay that needs it refuses, naming it; a call
  // whose argument names and selector alone pass a capture's step joins no
  // capture, and nor does one that a full capture has no room for even so:
  // it stays open, full, until the calls pause.
  static constexpr size_t kMaxStepArgumentsBytes = 4 * 1024 * 1024;
  static constexpr size_t kLongArgumentBytes = 8 * 1024;
  static constexpr size_t kMaxLongArgumentBytes = 4 * 1024 * 1024;
  static constexpr size_t kMaxRecordedBytes = 6 * 1024 * 1024;
  static constexpr size_t kMaxCapturedStepBytes = 64 * 1024;
  static constexpr size_t kMaxCapturedLongBytes = 256 * 1024;
  static constexpr size_t kMaxCapturedBytes = 512 * 1024;
  static constexpr size_t kStepCostBytes = 128;
  // What a pretty-printed file adds to a field beyond its quoted name and
  // value: indentation, " : ", the comma and the line break.
  static constexpr size_t kFieldCostBytes = 16;
  // A capture's id, dates, version and name (at most kLongestCaptureSentence
  // characters and the time, each escaped to at most six bytes), beside its
  // client's name.
  static constexpr size_t kCaptureHeaderBytes = 4 * 1024;
  // A recording's id, dates and version, beside its name.
  static constexpr size_t kRecordingHeaderBytes = 256;
  // A capture is named after the start of its first step's sentence, in
  // characters and at most four bytes for each.
  static constexpr size_t kLongestCaptureSentence = 80;  // characters
  // Captures open at once, each its own session's, as many as the pending
  // folder keeps: opening one more closes the one idle longest.
  static constexpr size_t kMaxOpenCaptures = 50;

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
  ~WorkflowRecorder();
  WorkflowRecorder(const WorkflowRecorder&) = delete;
  WorkflowRecorder& operator=(const WorkflowRecorder&) = delete;

  // Starts an explicit recording for the calling session, dropping one it
  // has in progress unsaved; no name gives "Untitled workflow". One
  // recording runs at a time: while another session's runs, the start is
  // refused and that recording goes on.
  ToolText start(std::optional<std::string> name, const ToolCallContext& context);
  // Saves the calling session's recording, whatever its number of steps,
  // and answers the store's reply, or says that nothing is being recorded.
  ToolText stop(const ToolCallContext& context);

  // Called by the gateway after every tool that ran, whatever its outcome.
  // The id of the capture the call joined (or kept alive), or none: workflow
  // tools, calls of a replay, calls while capture is off, and look-around
  // calls with no capture open. A call into a secure text field keeps every
  // value but its element and window ids only as its length: the audit
  // hides them all, and keys pressed there are a password.
  std::optional<std::string> record(const std::string& tool, const std::optional<mcp::Value>& arguments,
                                    const std::string& recordText, const ToolCallContext& context,
                                    bool intoSecureField = false);

  // The step a call makes: arguments as text with secrets, user content and
  // the values past kMaxStepArgumentsBytes replaced by "[redacted N]", and
  // the selector of the element or window the call addressed.
  WorkflowStep step(const std::string& tool, const std::optional<mcp::Value>& arguments) const;

  // The one mapping between an argument value and the text a step stores.
  static std::string encode(const mcp::Value& value);
  static mcp::Value decode(const std::string& text);

  // The bytes a step's selector adds to its file.
  static size_t selectorBytes(const std::optional<ElementSelector>& selector);

  // A new capture named after its first step and the time ("Open Safari —
  // 13 Dec 18:19"), with no steps yet; a sentence longer than
  // kLongestCaptureSentence characters is cut there and ends in "…".
  static WorkflowDocument newCandidate(const WorkflowStep& firstStep, std::chrono::system_clock::time_point at,
                                       std::optional<std::string> capturedFrom);

 private:
  struct MadeStep;
  MadeStep make(const std::string& tool, const std::optional<mcp::Value>& arguments,
                bool intoSecureField = false) const;

  WorkflowStore& store_;
  ElementRegistry& registry_;
  Clock& clock_;
  SettingsSource settings_;

  Mutex lock_;
  struct Recording;
  std::unique_ptr<Recording> active_ GUARDED_BY(lock_);
  // Shared with the store's writer, which takes its state when it comes to
  // write it, and so outlives its closing until written.
  struct OpenCapture;
  // A session's open capture and the last time it saw activity.
  struct SessionCapture {
    std::shared_ptr<OpenCapture> open;
    Clock::TimePoint lastAt;
  };
  // By session id (the empty text for calls of none): one client's calls
  // never join another's capture. A capture past its idle gap is closed at
  // the next call of any session.
  std::map<std::string, SessionCapture> captures_ GUARDED_BY(lock_);
};

}  // namespace nurlo
