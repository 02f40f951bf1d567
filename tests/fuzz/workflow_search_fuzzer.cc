// A workflow_search query over workflows whose steps hold any text: a query
// past the bound is refused, and one within it is answered with hits whose
// step numbers name steps of their workflow, in order, and, for a few steps,
// exactly those a search of each step alone would match. Cost is the point as
// much as crashes: the runs give each input a time-out that only a search
// growing faster than its text reaches.
//
// The input is the query up to the first NUL byte; after it, each line is
// one step's text, and lines after an empty one belong to a second workflow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_environment.h"
#include "kit/workflow_search_index.h"
#include "workflow/workflow_search.h"

using namespace nurlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view query = input.substr(0, split);
  if (workflowSearchQueryRefusal(query)) return 0;
  std::vector<WorkflowDocument> documents(2);
  documents[0].id = "first";
  documents[0].name = "First";
  documents[1].id = "second";
  documents[1].name = "Second";
  size_t document = 0;
  std::string_view rest = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) {
      document = 1;
      continue;
    }
    WorkflowStep step;
    step.tool = "type_text";
    step.arguments["text"] = std::string(line);
    documents[document].steps.push_back(std::move(step));
  }
  const kit::WorkflowSearchIndex::Query prepared(query);
  for (const WorkflowSearchHit& hit : workflowSearch(query, documents)) {
    int64_t previous = 0;
    for (int64_t number : hit.steps) {
      fuzzing::require(number > previous && number <= static_cast<int64_t>(hit.document.steps.size()),
                       "a hit names a step its workflow does not have, or out of order");
      previous = number;
    }
    if (prepared.tokens.empty() || hit.document.steps.size() > 64) continue;
    std::vector<int64_t> alone;
    for (size_t index = 0; index < hit.document.steps.size(); ++index) {
      const kit::WorkflowSearchIndex step({workflowStepHaystack(hit.document.steps[index])}, {});
      if (step.score(prepared, true)) alone.push_back(static_cast<int64_t>(index + 1));
    }
    fuzzing::require(hit.steps == alone, "a hit's steps are not those a search of each step alone matches");
  }
  return 0;
}
