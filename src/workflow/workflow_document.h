// A saved workflow: a named, ordered list of recorded tool calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "workflow/workflow_edit_error.h"
#include "workflow/workflow_schedule.h"
#include "workflow/workflow_step.h"

namespace nurlo {

struct WorkflowDocument {
  // Documents of a later version are never used; 0 reads like 1, and a
  // negative one does not read.
  static constexpr int64_t kCurrentVersion = 1;

  int64_t version = kCurrentVersion;
  std::string id;
  std::string name;
  std::chrono::system_clock::time_point createdAt;
  std::vector<WorkflowStep> steps;
  std::optional<std::string> capturedFrom;  // the client an automatic capture watched
  std::optional<int64_t> resultStep;        // pinned result step, 1-based; may be out of range
  std::optional<WorkflowSchedule> schedule;

  bool operator==(const WorkflowDocument&) const = default;

  // The 1-based step whose output is the workflow's result: the pinned step
  // when it exists, else the last step that reads user content, else the
  // last step; none without steps.
  std::optional<int64_t> resultStepNumber() const;

  // The steps' tools, selectors and arguments, one line per step, for telling
  // a capture that repeats a saved workflow. Nothing is escaped.
  std::string signature() const;
  // One step's line of the signature, appended.
  static void appendSignatureLine(std::string& text, const WorkflowStep& step);

  // Step edits. Step numbers count from 1. Each either changes the document
  // and returns its reply, or refuses with the error and changes nothing.
  // Moving or removing steps leaves resultStep alone: readers fall back when
  // it no longer names a step.

  // Sets an argument, the timeout, waitFor or expect (an empty waitFor or
  // expect clears it); one line per change, in that order.
  std::expected<std::vector<std::string>, WorkflowEditError> update(int64_t step,
                                                                    const std::optional<std::string>& key,
                                                                    const std::optional<std::string>& value,
                                                                    std::optional<double> timeout,
                                                                    const std::optional<std::string>& waitFor,
                                                                    const std::optional<std::string>& expect);
  std::expected<std::string, WorkflowEditError> removeArgument(int64_t step, const std::string& key);
  // The step becomes step `to`, which must itself be an existing number.
  std::expected<std::string, WorkflowEditError> move(int64_t step, int64_t to);
  std::expected<std::string, WorkflowEditError> pinResult(int64_t step);
  std::expected<std::string, WorkflowEditError> removeStep(int64_t step);
};

}  // namespace nurlo
