// The plain-text answers of the read-only workflow tools, built from the
// store's files. Nothing here writes or takes the store's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

class WorkflowStore;

namespace WorkflowReplies {

// One line per saved workflow, newest first: id, name, step count and the
// count of coordinate-dependent steps, tab-separated.
ToolText list(WorkflowStore& store);

// The last result of the workflow the reference names.
ToolText describeResult(WorkflowStore& store, const std::string& reference);

// Its newest runs, `limit` of them (kept within 1 to 50).
ToolText describeRuns(WorkflowStore& store, const std::string& reference, int64_t limit);

// Workflows that loosely match the query, best first, each followed by its
// first matching steps' call texts, up to kLongestSearchAnswer bytes in all
// (one workflow at least); a failure once the stop is requested.
inline constexpr size_t kLongestSearchAnswer = 64 * 1024;
ToolText search(WorkflowStore& store, const std::string& query, const std::stop_token& stop = {});

// Unknown tools and coordinate-dependent steps, then what would stop a run
// before it starts (a hidden argument a step's tool requires).
ToolText validate(WorkflowStore& store, const std::string& reference);

// The header and one numbered line per step.
ToolText inspect(WorkflowStore& store, const std::string& reference);

}  // namespace WorkflowReplies
}  // namespace nurlo
