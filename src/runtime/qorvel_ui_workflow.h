// The plain values through which the application sees a saved workflow or a
// pending capture: its steps in plain language, flagged redactions, its
// schedule, last result and run history.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nurlo {

struct QORVELUIWorkflowSchedule {
  std::string kind = "off";  // a schedule kind's raw value
  bool isEnabled = false;
  std::optional<std::chrono::system_clock::time_point> nextRunAt;
  std::optional<std::chrono::system_clock::time_point> lastRunAt;
  std::optional<double> customInterval;  // seconds

  bool operator==(const QORVELUIWorkflowSchedule&) const = default;
};

struct QORVELUIWorkflowRun {
  std::chrono::system_clock::time_point at;
  bool succeeded = false;
  std::optional<int64_t> stepNumber;
  std::optional<std::string> stepTool;
  std::string trigger;  // "manual", "scheduled" or "client"
  int64_t durationMs = 0;
  std::string text;  // as stored, untrimmed

  bool operator==(const QORVELUIWorkflowRun&) const = default;
};

struct QORVELUIWorkflowResult {
  std::chrono::system_clock::time_point at;
  bool succeeded = false;
  std::optional<int64_t> stepNumber;
  std::optional<std::string> stepTool;
  std::string text;  // trimmed; "(no output)" when nothing is left

  bool operator==(const QORVELUIWorkflowResult&) const = default;
};

struct QORVELUIWorkflowArgument {
  std::string key;
  std::string value;
  bool isRedacted = false;  // the recorder hid the value: it begins with "[redacted"

  bool operator==(const QORVELUIWorkflowArgument&) const = default;
};

struct QORVELUIWorkflowStep {
  int64_t number = 0;  // 1-based
  std::string plainLanguage;
  std::string call;
  bool isCoordinateDependent = false;
  std::vector<QORVELUIWorkflowArgument> arguments;  // by key

  bool operator==(const QORVELUIWorkflowStep&) const = default;
};

struct QORVELUIWorkflow {
  std::string id;
  std::string name;
  std::chrono::system_clock::time_point createdAt;
  int64_t stepCount = 0;
  int64_t coordinateDependentCount = 0;
  std::vector<QORVELUIWorkflowStep> steps;
  std::optional<std::string> capturedFrom;
  std::optional<int64_t> resultStep;
  std::optional<QORVELUIWorkflowResult> lastResult;
  QORVELUIWorkflowSchedule schedule;
  std::vector<QORVELUIWorkflowRun> runs;  // newest first
  // The files' change stamp this value was built from: equal revisions mean
  // an equal value.
  std::string revision;

  bool operator==(const QORVELUIWorkflow&) const = default;
};

}  // namespace nurlo
