// Orders items by how well their search index matches a query: strict
// matches when there are any, else the partial ones; ties keep input order.
#pragma once

#include <algorithm>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/workflow_search_index.h"

namespace nurlo::kit::WorkflowSearchRanking {

namespace detail {

template <typename Item, typename IndexOf>
std::vector<Item> scored(const std::vector<Item>& items, const WorkflowSearchIndex::Query& query, bool allowPartial,
                         IndexOf& indexOf, const std::stop_token& stop) {
  std::vector<std::pair<double, size_t>> hits;
  for (size_t position = 0; position < items.size() && !stop.stop_requested(); ++position) {
    std::optional<double> score = indexOf(items[position]).score(query, allowPartial);
    if (score) hits.emplace_back(*score, position);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Item> ranked;
  ranked.reserve(hits.size());
  for (const auto& hit : hits) ranked.push_back(items[hit.second]);
  return ranked;
}

}  // namespace detail

// `indexOf` gives an item's index (a WorkflowSearchIndex or a reference to one).
// A stop is heard between one item and the next: the items scored before it
// are ranked, the rest are left out.
template <typename Item, typename IndexOf>
std::vector<Item> rank(const std::vector<Item>& items, std::string_view query, IndexOf indexOf,
                       const std::stop_token& stop = {}) {
  const WorkflowSearchIndex::Query prepared(query);
  if (prepared.tokens.empty()) return items;
  std::vector<Item> strict = detail::scored(items, prepared, false, indexOf, stop);
  if (!strict.empty() || stop.stop_requested()) return strict;
  return detail::scored(items, prepared, true, indexOf, stop);
}

}  // namespace nurlo::kit::WorkflowSearchRanking
