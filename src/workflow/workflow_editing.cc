/*
 * Changes saved workflows and builds new ones. The step edits run through mutate, which loads the
 * document, lets a callback alter it in place and saves it, so a callback only has to return its
 * reply lines or an error. The functions that create a workflow gather their steps first and end
 * in saveNew, which expects the lock to be held already. Replies put the save's own text beside
 * the edit's lines and take their outcome from the save.
 */
#include "workflow/workflow_editing.h"

#include <algorithm>
#include <exception>
#include <expected>
#include <map>
#include <numeric>

#include "community/secure_random.h"
#include "support/unicode_text.h"
#include "support/user_date_format.h"
#include "workflow/workflow_capture.h"
#include "workflow/workflow_store.h"

namespace nurlo::WorkflowEditing {
namespace {

// The separator depends on the text so far, not on the position: {"a", "b"} gives "a\nb", while an
// empty first line leaves no blank line behind.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// Keeps the edit's lines apart from the save's reply, because callers order them differently:
// updateStep puts the save first, singleLineEdit puts it last.
struct Edited {
  std::vector<std::string> lines;
  ToolText saveReply;
};

// Load, edit and save under the store's lock. A refused edit or a failed
// load is the whole reply, and nothing is written.
template <typename Edit>
std::expected<Edited, ToolText> mutate(WorkflowStore& store, const std::string& reference, Edit edit) {
  return store.withLock([&]() -> std::expected<Edited, ToolText> {
    store.assertLocked();
    auto document = store.load(reference);
    if (!document) return std::unexpected(ToolText::failed(document.error().description()));
    std::vector<std::string> lines;
    // The try covers the edit alone, so an exception thrown by load or save is not reworded here
    // as an edit failure.
    try {
      // The callback gets the loaded document by reference and its changes stay in it; the
      // returned value carries just the lines to report.
      auto changed = edit(*document);
      if (!changed) return std::unexpected(ToolText::failed(changed.error().description()));
      lines = std::move(*changed);
    } catch (const std::exception& error) {
      return std::unexpected(ToolText::failed(std::string("Could not edit workflow: ") + error.what()));
    }
    // The save's reply travels as a value whatever its outcome, so the edit's lines still reach
    // the caller next to it.
    return Edited{std::move(lines), store.save(*document)};
  });
}

// For the edits that answer one line: that line, then the save line.
template <typename Edit>
ToolText singleLineEdit(WorkflowStore& store, const std::string& reference, Edit edit) {
  // Wraps a callback that answers one string into the list form mutate expects, passing its error
  // on unchanged so that mutate words the refusal.
  auto edited = mutate(store, reference,
                       [&](WorkflowDocument& document) -> std::expected<std::vector<std::string>, WorkflowEditError> {
                         auto line = edit(document);
                         if (!line) return std::unexpected(line.error());
                         return std::vector<std::string>{std::move(*line)};
                       });
  if (!edited) return edited.error();
  edited->lines.push_back(edited->saveReply.text);
  return {joined(edited->lines), edited->saveReply.outcome};
}

// Exact, case-sensitive names; bareStep uses the answer to mark a step whose recorded details
// could not be found.
bool isCoordinateTool(const std::string& tool) {
  return tool == "Click" || tool == "Move" || tool == "Drag" || tool == "Scroll";
}

// Stands in for an activity entry with no matching recorded step: it knows the tool but has no
// arguments to replay, and gets a fixed timeout of 10.
WorkflowStep bareStep(const std::string& tool) {
  WorkflowStep step;
  step.tool = tool;
  step.coordinateDependent = isCoordinateTool(tool);
  step.timeout = 10;
  return step;
}

// Saves a new version-1 workflow under a fresh random id; the save's reply.
ToolText saveNew(WorkflowStore& store, std::string name, std::vector<WorkflowStep> steps, TimePoint now) {
  // The lock is asserted and not taken, so callers must call this from inside their own withLock.
  store.assertLocked();
  auto id = SecureRandom::uuid(SecureRandom::system);
  // Refused before a document is built, so nothing is stored without an id.
  if (!id) return ToolText::failed("Could not save workflow: no random identifier could be made.");
  WorkflowDocument document;
  document.version = WorkflowDocument::kCurrentVersion;
  document.id = std::move(*id);
  document.name = std::move(name);
  document.createdAt = now;
  document.steps = std::move(steps);
  return store.save(document);
}

// A missing name and a blank one both become none, so callers can fall back with value_or: "
// Report " gives "Report", "   " gives none.
std::optional<std::string> trimmedName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string trimmed = UnicodeText::trimmed(*name);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

// Does its own load and save instead of using mutate, since there is no edit line to add to the
// save's reply.
ToolText rename(WorkflowStore& store, const std::string& reference, const std::string& name) {
  return store.withLock([&]() -> ToolText {
    store.assertLocked();
    auto document = store.load(reference);
    if (!document) return ToolText::failed(document.error().description());
    document->name = name;
    return store.save(*document);
  });
}

ToolText updateStep(WorkflowStore& store, const std::string& reference, int64_t step,
                    const std::optional<std::string>& key, const std::optional<std::string>& value,
                    std::optional<double> timeout, const std::optional<std::string>& waitFor,
                    const std::optional<std::string>& expect) {
  auto edited = mutate(store, reference, [&](WorkflowDocument& document) {
    return document.update(step, key, value, timeout, waitFor, expect);
  });
  if (!edited) return edited.error();
  // The save has already happened here; inserting at the front turns change lines {a, b} into
  // save, a, b.
  edited->lines.insert(edited->lines.begin(), edited->saveReply.text);
  return {joined(edited->lines), edited->saveReply.outcome};
}

ToolText unsetStepArgument(WorkflowStore& store, const std::string& reference, int64_t step,
                           const std::string& key) {
  return singleLineEdit(store, reference,
                        [&](WorkflowDocument& document) { return document.removeArgument(step, key); });
}

ToolText moveStep(WorkflowStore& store, const std::string& reference, int64_t step, int64_t to) {
  // Both positions are passed on unchecked; a refusal from the document becomes the failed reply
  // and skips the save.
  return singleLineEdit(store, reference, [&](WorkflowDocument& document) { return document.move(step, to); });
}

ToolText pinResultStep(WorkflowStore& store, const std::string& reference, int64_t step) {
  return singleLineEdit(store, reference, [&](WorkflowDocument& document) { return document.pinResult(step); });
}

ToolText deleteStep(WorkflowStore& store, const std::string& reference, int64_t step) {
  return singleLineEdit(store, reference, [&](WorkflowDocument& document) { return document.removeStep(step); });
}

ToolText createFromActivity(WorkflowStore& store, const std::optional<std::string>& name,
                            const std::vector<std::string>& tools, const std::vector<std::string>& captureIds,
                            const std::vector<TimePoint>& timestamps, TimePoint now) {
  // Lists of 3, 2 and 5 items give 2 entries, so an index below count is valid in each of the
  // three.
  const size_t count = std::min({tools.size(), captureIds.size(), timestamps.size()});
  if (count < 1) return ToolText::failed("Select at least one action.");

  // Sorts indexes instead of the lists, which keeps each entry's tool, capture id and time
  // together.
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  // Stable, so entries with equal times stay in the order given: times {5, 3, 3} give the order
  // {1, 2, 0}.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return timestamps[a] < timestamps[b]; });
  std::vector<size_t> kept;
  std::copy_if(order.begin(), order.end(), std::back_inserter(kept),
               [&](size_t entry) { return !WorkflowCapture::isLookaround(tools[entry]); });
  // With nothing but look-around entries the filter would leave no steps, so they are kept, still
  // in time order.
  if (kept.empty()) kept = order;

  return store.withLock([&]() -> ToolText {
    // Loaded captures are kept so that one named by many entries is read once. The pointers handed
    // out stay valid while more are added, because a std::map does not move its elements.
    std::map<std::string, WorkflowDocument> sources;
    // For each capture, the index of the first step not yet passed by a match.
    std::map<std::string, size_t> cursors;
    auto sourceFor = [&](const std::string& captureId) -> const WorkflowDocument* {
      if (auto known = sources.find(captureId); known != sources.end()) return &known->second;
      std::optional<WorkflowDocument> found;
      if (auto saved = store.load(captureId)) {
        found = std::move(*saved);
      } else {
        found = store.pending(captureId);
      }
      if (!found) return nullptr;
      return &sources.emplace(captureId, std::move(*found)).first->second;
    };

    std::vector<WorkflowStep> steps;
    for (size_t entry : kept) {
      const std::string& tool = tools[entry];
      const std::string& captureId = captureIds[entry];
      const WorkflowDocument* source = captureId.empty() ? nullptr : sourceFor(captureId);
      if (!source) {
        steps.push_back(bareStep(tool));
        continue;
      }
      // Starts at 0 for a capture seen for the first time and is at most the number of its steps,
      // so the search below begins inside the list or at its end.
      size_t& cursor = cursors[captureId];
      auto match = std::find_if(source->steps.begin() + static_cast<std::ptrdiff_t>(cursor), source->steps.end(),
                                [&](const WorkflowStep& step) { return step.tool == tool; });
      // A failed search leaves the cursor alone, so later entries can still match the steps after
      // it.
      if (match == source->steps.end()) {
        steps.push_back(bareStep(tool));
        continue;
      }
      steps.push_back(*match);
      // Moving past the match keeps a step from being used twice. With recorded steps Click, Type,
      // Click, two Click entries take indexes 0 and 2; a Type entry after them finds the cursor at
      // 3 and gets a bare step.
      cursor = static_cast<size_t>(match - source->steps.begin()) + 1;
    }
    std::string chosen = trimmedName(name).value_or("Flow \u2014 " + UserDateFormat::dayMonthTime(now));
    return saveNew(store, std::move(chosen), std::move(steps), now);
  });
}

ToolText merge(WorkflowStore& store, const std::vector<std::string>& references,
               const std::optional<std::string>& name, TimePoint now) {
  // Counts references, not distinct workflows: the same one given twice passes and contributes its
  // steps twice.
  if (references.size() < 2) return ToolText::failed("Pick at least two flows to merge.");
  return store.withLock([&]() -> ToolText {
    std::vector<WorkflowStep> steps;
    std::string joinedNames;
    for (size_t index = 0; index < references.size(); ++index) {
      auto document = store.load(references[index]);
      // One source that fails to load ends the merge before anything is saved.
      if (!document) return ToolText::failed(document.error().description());
      steps.insert(steps.end(), document->steps.begin(), document->steps.end());
      // Tests the index and not the text, so an empty first name still leaves its separator: ""
      // and "B" give " + B".
      if (index > 0) joinedNames += " + ";
      joinedNames += document->name;
    }
    if (steps.empty()) return ToolText::failed("Those flows have no steps to merge.");
    return saveNew(store, trimmedName(name).value_or(joinedNames), std::move(steps), now);
  });
}

}  // namespace nurlo::WorkflowEditing
