/*
 * Finds elements under a window by walking its accessibility tree with a filter built from the
 * query. findElement picks the root, walks through collectMatches and turns the rows into text.
 * Exact and contains queries keep walk order, while fuzzy ones gather a larger pool and sort it by
 * how many query words each title holds. Titles are folded on both sides before they are compared,
 * so the query and the rows must go through the same folding.
 */
#include "accessibility/element_search.h"

#include <algorithm>
#include <variant>

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_element_reads.h"
#include "accessibility/ax_tree_walk.h"
#include "accessibility/element_registry.h"
#include "accessibility/web_ax_enabler.h"
#include "cursor/agent_cursor.h"
#include "platform/platform.h"
#include "support/text_folding.h"
#include "support/unicode_text.h"

namespace nurlo {
namespace {

constexpr std::size_t kFindLimit = 20;
constexpr double kFindBudget = 1.2;
// Fuzzy matching reads at least this many candidates, to have enough to rank.
constexpr std::size_t kFuzzyCandidates = 80;

// The folded title split on blanks (U+0020 only), empty pieces dropped.
std::vector<std::string> queryWords(const std::string& folded) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // The bound includes size() so that the last piece is handled by the same loop. For "a  b" (two
  // blanks) the pieces end at 1, 2 and 4: "a" is kept, the empty one at 2 is dropped, "b" is kept,
  // and start becomes 5, which ends the loop.
  while (start <= folded.size()) {
    std::size_t end = folded.find(' ', start);
    if (end == std::string::npos) end = folded.size();
    if (end > start) words.push_back(folded.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Counts the query words found anywhere in the title, inside longer words too: "save port" scores
// 2 against "save and export". A word repeated in the query counts each time.
std::size_t score(const std::string& foldedTitle, const std::vector<std::string>& words) {
  return static_cast<std::size_t>(
      std::ranges::count_if(words, [&](const std::string& word) { return foldedTitle.find(word) != std::string::npos; }));
}

}  // namespace

std::optional<AXElement> resolveSearchRoot(std::optional<int64_t> windowId) {
  if (windowId) {
    // A given id that is stale or unknown yields no root; it does not fall back to the frontmost
    // window, which could be a different one from what the caller meant.
    auto lookup = ElementRegistry::shared().lookUp(*windowId);
    if (const auto* live = std::get_if<ElementRegistry::Live>(&lookup)) return live->element;
    return std::nullopt;
  }
  auto front = platform().workspace().frontmostApplication();
  if (!front) return std::nullopt;
  AXElementReads app(axApplicationElement(front->pid));
  const auto& focused = app.attribute("AXFocusedWindow");
  const AXElement* window = focused ? std::get_if<AXElement>(&*focused) : nullptr;
  // A missing attribute, a value that is not an element, and an element that tests false all end
  // as no root.
  if (!window || !*window) return std::nullopt;
  return *window;
}

std::vector<AXElementInfo> collectMatches(const AXElement& root, const ElementQuery& query, bool registerRows,
                                          std::size_t limit, double budgetSeconds) {
  const bool fuzzy = query.titleMatch == TitleMatch::fuzzy;
  const std::string foldedTitle = query.title ? TextFolding::folded(*query.title) : "";
  const std::vector<std::string> words = fuzzy ? queryWords(foldedTitle) : std::vector<std::string>{};

  AXWalkOptions options;
  options.registerRows = registerRows;
  options.budgetSeconds = budgetSeconds;
  // The sort can only rank rows the walk returned, so fuzzy raises the walk's limit: a limit of 20
  // becomes 80, while one of 200 stays 200. The cut back to the caller's limit comes after
  // sorting.
  options.limit = fuzzy ? std::max(limit, kFuzzyCandidates) : limit;
  if (query.role && !query.role->empty()) {
    options.roleMatches = [&](std::string_view role) { return TextFolding::equalsIgnoringCase(role, *query.role); };
  }
  // Identifier and title must both hold when both are given. The lambda refers to this function's
  // locals, so the options must not be used after it returns.
  options.keep = [&](const AXElementInfo& row) {
    if (query.identifier && row.identifier != *query.identifier) return false;
    // A missing or empty title filters nothing, so a query by role or identifier alone still finds
    // rows, under fuzzy as well.
    if (foldedTitle.empty()) return true;
    const std::string label = TextFolding::folded(row.title);
    switch (query.titleMatch) {
      case TitleMatch::exact: return label == foldedTitle;
      case TitleMatch::contains: return label.find(foldedTitle) != std::string::npos;
      case TitleMatch::fuzzy: return score(label, words) > 0;
    }
    return false;
  };
  std::vector<AXElementInfo> rows = walkAXInfo(root, options);

  if (!fuzzy) {
    if (rows.size() > limit) rows.resize(limit);
    return rows;
  }
  if (words.empty()) return rows;  // nothing to rank by: walk order, uncut

  struct Ranked {
    std::size_t score;
    std::size_t length;
    AXElementInfo row;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(rows.size());
  for (auto& row : rows) {
    // Score and length are taken before the row is moved into the ranking, since its title must
    // not be read afterwards.
    const std::size_t rowScore = score(TextFolding::folded(row.title), words);
    const std::size_t length = UnicodeText::characterCount(row.title);
    ranked.push_back({rowScore, length, std::move(row)});
  }
  // More matched words come first, then the shorter title; full ties keep walk order because the
  // sort is stable. For "save file", "Save file" (2 words, 9 characters) precedes "Save file as"
  // (2, 12), and "Save" (1, 4) comes last.
  std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.length < b.length;
  });
  std::vector<AXElementInfo> result;
  for (auto& entry : ranked) {
    if (result.size() == limit) break;
    result.push_back(std::move(entry.row));
  }
  return result;
}

ToolText findElement(std::optional<int64_t> windowId, const ElementQuery& query) {
  auto root = resolveSearchRoot(windowId);
  if (!root)
    return ToolText::failed(
        "No window to search -- pass windowId (from inspect_application), or ensure an app is frontmost.");

  if (auto pid = platform().accessibility().processId(*root)) WebAXEnabler::shared().enable(*pid);
  auto matches = collectMatches(*root, query, true, kFindLimit, kFindBudget);
  if (matches.empty()) return "No matching elements found.";
  // The marker goes to the centre of the first match: a frame at (100, 40) sized 60 by 20 gives
  // (130, 50). A frame with no width or height shows none.
  const Rect& frame = matches.front().frame;
  if (frame.size.width > 0 && frame.size.height > 0)
    showMarker({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2}, MarkerKind::move);
  std::string text = query.titleMatch == TitleMatch::fuzzy ? "Ranked candidates (best match first):\n" : "";
  // The bound matters here: a fuzzy query without a title can bring back more rows than
  // kFindLimit.
  for (std::size_t i = 0; i < matches.size() && i < kFindLimit; ++i)
    text.append(i ? "\n" : "").append(describeElement(matches[i]));
  return text;
}

}  // namespace nurlo
