// Finding elements by description (role, title, identifier) under a window:
// the bounded walk with a match predicate, ranked when the title is matched
// loosely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/ax_element_info.h"
#include "accessibility/title_match.h"
#include "platform/ax_element.h"
#include "support/tool_text.h"

namespace nurlo {

struct ElementQuery {
  std::optional<std::string> role;        // compared ignoring case; none or empty: interactive roles
  std::optional<std::string> title;       // folded (case and accents) before comparing
  std::optional<std::string> identifier;  // exact
  TitleMatch titleMatch = TitleMatch::contains;
};

// The live element with this id (any registered element may serve), or the
// frontmost application's focused window when no id is given.
std::optional<AXElement> resolveSearchRoot(std::optional<int64_t> windowId);

// Matches under `root`: best first under fuzzy, else in walk order.
std::vector<AXElementInfo> collectMatches(const AXElement& root, const ElementQuery& query, bool registerRows,
                                          std::size_t limit, double budgetSeconds);

// The body of find_element: described, registered matches, or a sentence
// saying why there are none.
ToolText findElement(std::optional<int64_t> windowId, const ElementQuery& query);

}  // namespace nurlo
