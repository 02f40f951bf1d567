// Workflow search over saved documents: ranked hits, each with the numbers
// of the steps that match the query on their own.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kit/workflow_search_index.h"
#include "workflow/workflow_document.h"

namespace nurlo {

struct WorkflowSearchHit {
  WorkflowDocument document;
  std::vector<int64_t> steps;  // 1-based, ascending
  bool operator==(const WorkflowSearchHit&) const = default;
};

// The step's tool, sentence, selector fields and every argument as
// key=value, lower-cased.
std::string workflowStepHaystack(const WorkflowStep& step);

// Name and id first; one haystack per step after them.
kit::WorkflowSearchIndex workflowSearchIndex(const WorkflowDocument& document);

// A query without words finds every document, in the given order, with no
// step numbers. A stop is heard between one document and the next: the
// documents searched before it are the hits. The cost is the query's words
// times the documents' text, so a client's query is first bounded.
std::vector<WorkflowSearchHit> workflowSearch(std::string_view query, const std::vector<WorkflowDocument>& documents,
                                              const std::stop_token& stop = {});

// The same search over documents met one at a time, each let go once
// scored: what is kept of a hit is its header and the numbers and call
// texts of its first matching steps, each bounded, so a folder of large
// workflows costs a search one of them at a time.
class WorkflowSearchCollector {
 public:
  static constexpr size_t kShownSteps = 20;      // matching steps a hit names
  static constexpr size_t kLongestCall = 320;    // bytes of a step's call text
  static constexpr size_t kLongestName = 1024;   // bytes of a hit's name

  struct Hit {
    std::string id;
    std::string name;
    int64_t stepCount = 0;
    std::vector<int64_t> steps;  // the first kShownSteps of the matching ones
    std::vector<std::string> calls;  // their call texts, in the same order
    size_t moreSteps = 0;            // matching steps past those
  };

  explicit WorkflowSearchCollector(std::string_view query);
  // Documents in the order a list gives them: later, equal scores keep it.
  void add(const WorkflowDocument& document);
  // Ranked as workflowSearch ranks the same documents given newest first.
  std::vector<Hit> hits() const;

 private:
  struct Scored {
    Hit hit;
    std::optional<double> strict;
    std::optional<double> partial;
    std::chrono::system_clock::time_point createdAt;
    size_t met = 0;
  };
  std::string query_;
  kit::WorkflowSearchIndex::Query prepared_;
  std::vector<Scored> scored_;
};

// A query is a few words of a name or a step; these bound what one costs.
inline constexpr std::size_t kMostQueryWords = 32;
inline constexpr std::size_t kLongestQuery = 1000;  // characters

// Why workflow_search refuses the query, saying what to search with
// instead; none when it is within the bounds.
std::optional<std::string> workflowSearchQueryRefusal(std::string_view query);

}  // namespace nurlo
