// Orders items by how well their search index matches a query: strict
// matches when there are any, else the partial ones; ties keep input order.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/workflow_search_index.h"

namespace nurlo::kit::WorkflowSearchRanking {

namespace detail {

template <typename Item, typename IndexOf>
std::vector<Item> scored(const std::vector<Item>& items, std::string_view query, bool allowPartial, IndexOf& indexOf) {
  std::vector<std::pair<double, size_t>> hits;
  for (size_t position = 0; position < items.size(); ++position) {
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
template <typename Item, typename IndexOf>
std::vector<Item> rank(const std::vector<Item>& items, std::string_view query, IndexOf indexOf) {
  if (WorkflowSearchIndex::tokenize(query).empty()) return items;
  std::vector<Item> strict = detail::scored(items, query, false, indexOf);
  if (!strict.empty()) return strict;
  return detail::scored(items, query, true, indexOf);
}

}  // namespace nurlo::kit::WorkflowSearchRanking
