/*
 * Turns each document into an index, name and id first and then one haystack per step, and scores
 * it against the prepared query. workflowSearch indexes a whole list and leaves the order to the
 * shared ranking. The collector scores each document as it is added, keeps only a bounded hit, and
 * ranks in hits(), because whether any document matched strictly is known only after the last one.
 * Neither search checks the query's size, so a caller asks workflowSearchQueryRefusal first.
 */
#include "workflow/workflow_search.h"

#include <fmt/format.h>

#include <algorithm>

#include "kit/workflow_search_ranking.h"
#include "support/unicode_text.h"
#include "support/utf8_text.h"
#include "workflow/workflow_step_description.h"

namespace nurlo {

// The fields are joined by spaces so that words of neighbouring ones do not run together, and
// lower-cased in one go at the end.
std::string workflowStepHaystack(const WorkflowStep& step) {
  std::vector<std::string> texts = {step.tool, workflowStepDescription(step).plain};
  if (step.selector) {
    const ElementSelector& s = *step.selector;
    for (const auto* field : {&s.role, &s.title, &s.identifier, &s.bundleId, &s.windowTitle})
      if (*field) texts.push_back(**field);
  }
  for (const auto& [key, value] : step.arguments) texts.push_back(key + "=" + value);
  std::string joined;
  for (size_t index = 0; index < texts.size(); ++index) {
    if (index > 0) joined += ' ';
    joined += texts[index];
  }
  return UnicodeText::lowercased(joined);
}

kit::WorkflowSearchIndex workflowSearchIndex(const WorkflowDocument& document) {
  std::vector<std::string> haystacks;
  // One haystack for each step, in step order and none skipped: both searches turn a position
  // among these texts into a step number by adding one.
  for (const WorkflowStep& step : document.steps) haystacks.push_back(workflowStepHaystack(step));
  return kit::WorkflowSearchIndex({document.name, document.id}, haystacks);
}

std::vector<WorkflowSearchHit> workflowSearch(std::string_view query, const std::vector<WorkflowDocument>& documents,
                                              const std::stop_token& stop) {
  std::vector<WorkflowSearchHit> hits;
  const kit::WorkflowSearchIndex::Query prepared(query);
  if (prepared.tokens.empty()) {
    for (const WorkflowDocument& document : documents) hits.push_back({document, {}});
    return hits;
  }
  // Each index is built once, for both of the ranking's passes.
  std::vector<kit::WorkflowSearchIndex> indexes;
  std::vector<size_t> positions;
  for (const WorkflowDocument& document : documents) {
    if (stop.stop_requested()) return hits;
    // A document's place in the list is also its index's place, so a ranked position finds both.
    positions.push_back(indexes.size());
    indexes.push_back(workflowSearchIndex(document));
  }
  const auto indexAt = [&](size_t position) -> const kit::WorkflowSearchIndex& { return indexes[position]; };
  for (size_t position : kit::WorkflowSearchRanking::rank(positions, query, indexAt, stop)) {
    if (stop.stop_requested()) break;
    const WorkflowDocument& document = documents[position];
    WorkflowSearchHit hit{document, {}};
    // The secondary field's texts are the steps' haystacks, in order.
    const std::vector<bool> matching = indexes[position].secondary().textsMatching(prepared);
    for (size_t index = 0; index < matching.size(); ++index)
      if (matching[index]) hit.steps.push_back(static_cast<int64_t>(index + 1));
    hits.push_back(std::move(hit));
  }
  return hits;
}

namespace {

std::string cutText(std::string text, size_t longest) {
  if (text.size() <= longest) return text;
  // The cut falls before a character split by the limit, and the ellipsis comes on top: a 400-byte
  // call text ends at 323 bytes at most.
  text.resize(Utf8Text::lengthWithoutPartialTail(std::string_view(text).substr(0, longest)));
  return text + "\u2026";
}

}  // namespace

WorkflowSearchCollector::WorkflowSearchCollector(std::string_view query) : query_(query), prepared_(query) {}

void WorkflowSearchCollector::add(const WorkflowDocument& document) {
  Scored scored;
  scored.createdAt = document.createdAt;
  scored.met = scored_.size();
  scored.hit.id = document.id;
  scored.hit.name = cutText(document.name, kLongestName);
  scored.hit.stepCount = static_cast<int64_t>(document.steps.size());
  if (prepared_.tokens.empty()) {
    // A wordless query gives each document the same score of zero, which still counts as a hit, so
    // hits() returns them newest first.
    scored.strict = 0;
    scored_.push_back(std::move(scored));
    return;
  }
  const kit::WorkflowSearchIndex index = workflowSearchIndex(document);
  scored.strict = index.score(prepared_, false);
  // Both scores are kept because hits() chooses between them only once the documents are in; a
  // strict match stands in for the partial one, and a document with neither is dropped.
  scored.partial = scored.strict ? scored.strict : index.score(prepared_, true);
  if (!scored.partial) return;
  const std::vector<bool> matching = index.secondary().textsMatching(prepared_);
  for (size_t position = 0; position < matching.size(); ++position) {
    if (!matching[position]) continue;
    // With 25 matching steps, 20 are named and moreSteps ends at 5; the call texts of those five
    // are never built.
    if (scored.hit.steps.size() == kShownSteps) {
      ++scored.hit.moreSteps;
      continue;
    }
    scored.hit.steps.push_back(static_cast<int64_t>(position + 1));
    scored.hit.calls.push_back(cutText(workflowStepDescription(document.steps[position]).call, kLongestCall));
  }
  scored_.push_back(std::move(scored));
}

std::vector<WorkflowSearchCollector::Hit> WorkflowSearchCollector::hits() const {
  // The documents in the order of a list, newest first, and then the
  // ranking's own: best score first, equal ones in that order.
  std::vector<const Scored*> order;
  for (const Scored& scored : scored_) order.push_back(&scored);
  std::stable_sort(order.begin(), order.end(), [](const Scored* a, const Scored* b) {
    return a->createdAt != b->createdAt ? a->createdAt > b->createdAt : a->met < b->met;
  });
  // One strict match anywhere drops the documents that match only partially: strict scores of
  // none, 2 and 5 leave two hits, the 5 first.
  const bool anyStrict = std::any_of(order.begin(), order.end(), [](const Scored* s) { return s->strict.has_value(); });
  const auto score = [&](const Scored* s) { return anyStrict ? s->strict : s->partial; };
  std::erase_if(order, [&](const Scored* s) { return !score(s); });
  std::stable_sort(order.begin(), order.end(), [&](const Scored* a, const Scored* b) { return *score(a) > *score(b); });
  std::vector<Hit> hits;
  for (const Scored* scored : order) hits.push_back(scored->hit);
  return hits;
}

std::optional<std::string> workflowSearchQueryRefusal(std::string_view query) {
  // A character may take many bytes (a flag takes eight): counted as the
  // refusal counts them, and a far longer query refused having read only
  // its beginning.
  const bool tooLong = UnicodeText::holdsMoreCharactersThan(query, kLongestQuery);
  // The length check comes first so that an overlong query is never split into words; 32 words
  // pass, 33 are refused.
  if (!tooLong && kit::WorkflowSearchIndex::tokenize(query).size() <= kMostQueryWords) return std::nullopt;
  return fmt::format(
      "The query is too long: workflow_search takes at most {} words and {} characters. Search with a few words of "
      "the workflow's name or of what its steps do.",
      kMostQueryWords, kLongestQuery);
}

}  // namespace nurlo
