// Changes to saved workflows after they were recorded: rename, the step
// edits, a new workflow built from activity entries, and merging. Each holds
// the store's lock around its whole load, change and save, and answers with
// one reply text, refusals and failures included (and marked by its
// outcome); none throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/tool_text.h"

namespace nurlo {

class WorkflowStore;

namespace WorkflowEditing {

using TimePoint = std::chrono::system_clock::time_point;

// Stores the name exactly as given: no trimming, empty accepted. Replies
// with the save line.
ToolText rename(WorkflowStore& store, const std::string& reference, const std::string& name);

// The set edit (WorkflowDocument::update). Replies with the save line first,
// then one line per change.
ToolText updateStep(WorkflowStore& store, const std::string& reference, int64_t step,
                    const std::optional<std::string>& key, const std::optional<std::string>& value,
                    std::optional<double> timeout, const std::optional<std::string>& waitFor,
                    const std::optional<std::string>& expect);

// These reply with the edit's own line first, then the save line.
ToolText unsetStepArgument(WorkflowStore& store, const std::string& reference, int64_t step,
                           const std::string& key);
ToolText moveStep(WorkflowStore& store, const std::string& reference, int64_t step, int64_t to);
ToolText pinResultStep(WorkflowStore& store, const std::string& reference, int64_t step);
ToolText deleteStep(WorkflowStore& store, const std::string& reference, int64_t step);

// A new workflow from activity entries (tool, capture id, time; the lists
// are read up to the shortest). Each entry gives one step: the next unused
// step with its tool from the capture its id names (a saved workflow, else a
// pending capture), or a bare step of that tool. Look-around tools are left
// out unless every entry is one. Without a name: "Flow — " and the time.
ToolText createFromActivity(WorkflowStore& store, const std::optional<std::string>& name,
                            const std::vector<std::string>& tools, const std::vector<std::string>& captureIds,
                            const std::vector<TimePoint>& timestamps,
                            TimePoint now = std::chrono::system_clock::now());

// A new workflow holding the steps of at least two others, in the given
// order; without a name, their names joined with " + ". The sources stay.
ToolText merge(WorkflowStore& store, const std::vector<std::string>& references,
               const std::optional<std::string>& name, TimePoint now = std::chrono::system_clock::now());

}  // namespace WorkflowEditing
}  // namespace nurlo
