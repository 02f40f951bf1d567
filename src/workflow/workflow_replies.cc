/*
 * Builds the answers of the workflow tools as plain text from what the store reads. A function
 * given a reference loads the document first and turns a load error into a failed ToolText, then
 * looks up results and runs by the loaded document's id rather than by the reference. Having
 * nothing to show, such as no match or no run yet, is an ordinary answer and not a failure. Lines
 * or blocks are gathered in a vector and put together by joined, which leaves no separator at the
 * end.
 */
#include "workflow/workflow_replies.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "security/tool_profiles.h"
#include "support/iso8601.h"
#include "support/unicode_text.h"
#include "workflow/workflow_player.h"
#include "workflow/workflow_search.h"
#include "workflow/workflow_step_description.h"
#include "workflow/workflow_store.h"
#include "workflow/workflow_summary.h"

namespace nurlo::WorkflowReplies {
namespace {

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Text of nothing but whitespace becomes "(no output)", so the heading above it is never left with
// an empty body.
std::string body(const std::string& text) {
  std::string trimmed = UnicodeText::trimmed(text);
  return trimmed.empty() ? "(no output)" : trimmed;
}

// Gives nothing without a number, even if a tool is set. The lead brings its own spaces: " from
// step " with 3 and "files_move" gives " from step 3 files_move".
std::string stepPart(const char* lead, const std::optional<int64_t>& number, const std::optional<std::string>& tool) {
  if (!number) return "";
  return lead + std::to_string(*number) + " " + tool.value_or("");
}

std::string joined(const std::vector<std::string>& lines, const char* separator) {
  std::string text;
  for (size_t index = 0; index < lines.size(); ++index) {
    if (index > 0) text += separator;
    text += lines[index];
  }
  return text;
}

}  // namespace

ToolText list(WorkflowStore& store) {
  std::vector<std::string> lines;
  // Summaries: the counts of a workflow's steps without the steps held.
  for (const WorkflowSummary& summary : store.savedSummaries()) {
    lines.push_back(summary.document.id + "\t" + summary.document.name + "\t" + std::to_string(summary.stepCount) +
                    " steps\t" + std::to_string(summary.coordinateDependentCount) + " coordinate-dependent");
  }
  // Tested before joining, because joining no lines would answer with an empty text.
  return lines.empty() ? "No saved workflows." : joined(lines, "\n");
}

ToolText search(WorkflowStore& store, const std::string& query, const std::stop_token& stop) {
  // The folder is read one workflow at a time, each let go once scored.
  WorkflowSearchCollector collector(query);
  // The callback returns nothing and so cannot end the walk: after a stop the remaining documents
  // still arrive but are passed over unscored.
  store.eachSaved([&](WorkflowDocument document) {
    if (!stop.stop_requested()) collector.add(document);
  });
  // Asked again after the walk, since hits from only part of the folder would otherwise pass for a
  // full answer.
  if (stop.stop_requested()) return ToolText::failed("The search was cancelled.");
  const std::vector<WorkflowSearchCollector::Hit> hits = collector.hits();
  if (hits.empty()) return "No workflow matches " + inQuotes(query) + ".";
  std::vector<std::string> lines;
  size_t bytes = 0;
  for (size_t index = 0; index < hits.size(); ++index) {
    const WorkflowSearchCollector::Hit& hit = hits[index];
    // A workflow's lines are built as one block and measured before any is added, so a workflow is
    // shown with its whole block or not at all.
    std::vector<std::string> block{hit.id + "\t" + hit.name + "\t" + std::to_string(hit.stepCount) + " steps"};
    // The steps and calls of a hit run in parallel: one index must be valid in both.
    for (size_t step = 0; step < hit.steps.size(); ++step)
      block.push_back("  " + std::to_string(hit.steps[step]) + ". " + hit.calls[step]);
    if (hit.moreSteps > 0) block.push_back("  \u2026 and " + std::to_string(hit.moreSteps) + " more matching steps");
    size_t blockBytes = 0;
    // The extra byte is the line break that joined puts between lines.
    for (const std::string& line : block) blockBytes += line.size() + 1;
    // The first block goes in whatever its size, so a match is never answered with the closing
    // line alone. Later blocks must fit in what is left.
    if (index > 0 && bytes + blockBytes > kLongestSearchAnswer) {
      // The block that did not fit is counted too: stopping at index 9 of 12 hits reports 3 more.
      lines.push_back("\u2026 and " + std::to_string(hits.size() - index) +
                      " more matching workflows; search with more words to narrow them.");
      break;
    }
    bytes += blockBytes;
    for (std::string& line : block) lines.push_back(std::move(line));
  }
  return joined(lines, "\n");
}

ToolText describeResult(WorkflowStore& store, const std::string& reference) {
  auto document = store.load(reference);
  if (!document) return ToolText::failed(document.error().description());
  auto result = store.lastResult(document->id);
  // A workflow that exists but has no stored result is told apart from a reference that failed to
  // load.
  if (!result) return inQuotes(document->name) + " has not been run yet.";
  return inQuotes(document->name) + " " + (result->succeeded ? "finished" : "failed") + " at " +
         Iso8601::format(result->at) + stepPart(" from step ", result->stepNumber, result->stepTool) + ":\n" +
         body(result->text);
}

ToolText describeRuns(WorkflowStore& store, const std::string& reference, int64_t limit) {
  auto document = store.load(reference);
  if (!document) return ToolText::failed(document.error().description());
  std::vector<WorkflowRunRecord> runs = store.runs(document->id);
  if (runs.empty()) return inQuotes(document->name) + " has not been run yet.";
  // The limit is clamped while still signed, because a negative one cast to size_t would be huge.
  // A limit of -5 shows 1 run, and 200 with 8 kept runs shows 8. The runs are not empty here, so
  // at least one is shown.
  const auto shown =
      std::min(static_cast<size_t>(std::clamp<int64_t>(limit, 1, WorkflowStore::kKeptRuns)), runs.size());
  std::vector<std::string> parts;
  parts.push_back(inQuotes(document->name) + " \u2014 " + std::to_string(shown) + " of " + std::to_string(runs.size()) +
                  " kept runs");
  // Takes runs from the front, so the store has to hand them over newest first.
  for (size_t index = 0; index < shown; ++index) {
    const WorkflowRunRecord& run = runs[index];
    // The division is done in floating point to keep the tenths: 1340 ms shows as "1.3s".
    parts.push_back(Iso8601::format(run.at) + "\t" + (run.succeeded ? "ok" : "failed") + "\t" +
                    std::string(toString(run.trigger)) + "\t" +
                    fmt::format("{:.1f}s", static_cast<double>(run.durationMs) / 1000) +
                    stepPart(" step ", run.stepNumber, run.stepTool) + "\n" + body(run.text));
  }
  // A blank line parts the runs, as one run's text may itself span several lines.
  return joined(parts, "\n\n");
}

// Gathers every issue instead of stopping at the first. Issues found are still an ordinary answer;
// only a failed load is a failure.
ToolText validate(WorkflowStore& store, const std::string& reference) {
  auto document = store.load(reference);
  if (!document) return ToolText::failed(document.error().description());
  const auto& profiles = ToolProfiles::all();
  std::vector<std::string> issues;
  for (const WorkflowStep& step : document->steps) {
    // The two tests are independent, so one step can add two issues.
    if (!profiles.contains(step.tool)) issues.push_back("unknown tool " + step.tool);
    if (step.coordinateDependent) issues.push_back(step.tool + " depends on coordinates");
  }
  // What a run would stop on, in the run's own words.
  if (auto reason = WorkflowPlayer::cannotRun(*document, WorkflowPlayer::Reader::client)) {
    issues.push_back(std::move(*reason));
  }
  if (issues.empty())
    return "Workflow " + inQuotes(document->name) + " is valid (" + std::to_string(document->steps.size()) + " steps).";
  return "Workflow " + inQuotes(document->name) + " issues:\n" + joined(issues, "\n");
}

ToolText inspect(WorkflowStore& store, const std::string& reference) {
  auto document = store.load(reference);
  if (!document) return ToolText::failed(document.error().description());
  std::vector<std::string> lines;
  for (size_t index = 0; index < document->steps.size(); ++index) {
    const WorkflowStep& step = document->steps[index];
    std::string line = std::to_string(index + 1) + ". " + step.tool;
    // A missing role or title leaves its place empty: a title "Save" alone gives " selector=
    // Save".
    if (step.selector)
      line += " selector=" + step.selector->role.value_or("") + " " + step.selector->title.value_or("");
    if (step.coordinateDependent) line += " [COORDINATE]";
    // What a replay cannot use and asks to be set first.
    for (const auto& [name, value] : step.arguments) {
      // Only arguments with a hidden value are named; the others are left out of the line.
      if (WorkflowStep::isHiddenValue(value)) line += " " + name + "=(hidden when recorded)";
    }
    lines.push_back(std::move(line));
  }
  return "Workflow " + inQuotes(document->name) + " v" + std::to_string(document->version) + " (" + document->id + ")\n" +
         joined(lines, "\n");
}

}  // namespace nurlo::WorkflowReplies
