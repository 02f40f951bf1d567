/*
 * Looks for a live element that fits a recorded selector and returns its registry id. recover
 * first tries recoverMatching, which runs a registry-backed query and then its own tree walk on
 * one candidate application after another. Only if that finds nothing, and the caller allows it,
 * does recoverFrontWindow settle for a window or an element of the right role. The first hit ends
 * the search, so the order of running applications decides between equal matches.
 */
#include "accessibility/element_recovery.h"

#include <vector>

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_element_reads.h"
#include "accessibility/element_registry.h"
#include "accessibility/element_search.h"
#include "accessibility/web_ax_enabler.h"
#include "platform/platform.h"
#include "support/unicode_text.h"

namespace nurlo::ElementRecovery {
namespace {

constexpr std::size_t kRecoveryLimit = 20;
// Handed afresh to each firstMatch call, so a selector without a bundle can use it once per
// running application.
constexpr double kRecoveryBudget = 1.2;
// Depth counts from 0 at the starting element, and an element at depth 25 is still examined.
constexpr int kDeepest = 25;
constexpr std::size_t kWidest = 80;

// An application without a bundle identifier never matches, and letter case is ignored.
bool sameBundle(const std::optional<std::string>& running, const std::string& wanted) {
  return running && UnicodeText::lowercased(*running) == UnicodeText::lowercased(wanted);
}

// The running applications the selector may live in, with their application
// elements ready to search.
std::vector<AXElement> candidates(const ElementSelector& selector, bool bundleRequired) {
  std::vector<AXElement> elements;
  // Without a bundle every application would qualify, and the front-window fallback could pick a
  // window of an unrelated one.
  if (bundleRequired && !selector.bundleId) return elements;
  for (const RunningApplication& app : platform().workspace().runningApplications()) {
    if (selector.bundleId && !sameBundle(app.bundleIdentifier, *selector.bundleId)) continue;
    elements.push_back(axApplicationElement(app.pid));
  }
  return elements;
}

// Returns the first row's id; an id of 0 counts as no match.
std::optional<int64_t> firstMatch(const AXElement& root, const ElementQuery& query) {
  auto rows = collectMatches(root, query, true, kRecoveryLimit, kRecoveryBudget);
  if (rows.empty() || rows.front().id == 0) return std::nullopt;
  return rows.front().id;
}

// Prefers the focused window, then the first one marked main, then simply the first in the list.
// None comes back only when no window can be read.
std::optional<AXElement> chosenWindow(AXElementReads& app) {
  if (const auto& focused = app.attribute("AXFocusedWindow"); focused)
    if (const auto* window = std::get_if<AXElement>(&*focused); window && *window) return *window;
  const auto& listed = app.attribute("AXWindows");
  const auto* windows = listed ? std::get_if<std::vector<AXElement>>(&*listed) : nullptr;
  if (!windows || windows->empty()) return std::nullopt;
  for (const AXElement& window : *windows) {
    auto main = platform().accessibility().copyAttributeValue(window, "AXMain");
    if (main && std::holds_alternative<bool>(*main) && std::get<bool>(*main)) return window;
  }
  return windows->front();
}

}  // namespace

std::optional<int64_t> recover(ElementSelector selector, bool allowFrontWindow) {
  // The selector is taken by value so this can alter it. An empty identifier says nothing about
  // the element, so it is dropped before it reaches the query.
  if (selector.identifier && selector.identifier->empty()) selector.identifier.reset();
  if (auto id = recoverMatching(selector)) return id;
  if (allowFrontWindow) return recoverFrontWindow(selector);
  return std::nullopt;
}

// Both searches run on one application before the next is tried, so a hit by the slower walk in an
// earlier application beats a query hit in a later one.
std::optional<int64_t> recoverMatching(const ElementSelector& selector) {
  ElementQuery query{selector.role, selector.title, selector.identifier, TitleMatch::contains};
  for (const AXElement& app : candidates(selector, false)) {
    if (auto pid = platform().accessibility().processId(app)) WebAXEnabler::shared().enable(*pid);
    if (auto id = firstMatch(app, query)) return id;
    if (auto found = search(app, selector)) return ElementRegistry::shared().registerElement(*found);
  }
  return std::nullopt;
}

std::optional<int64_t> recoverFrontWindow(const ElementSelector& selector) {
  for (const AXElement& app : candidates(selector, true)) {
    if (auto pid = platform().accessibility().processId(app)) WebAXEnabler::shared().enable(*pid);
    AXElementReads reads(app);
    auto window = chosenWindow(reads);
    if (!window) continue;
    // With no role, or the window role, the window itself is the answer.
    if (!selector.role || *selector.role == "AXWindow") return ElementRegistry::shared().registerElement(*window);
    // Title and identifier are left out on purpose: they already failed to match, so here the role
    // alone decides.
    if (auto id = firstMatch(*window, ElementQuery{selector.role, std::nullopt, std::nullopt, TitleMatch::contains}))
      return id;
  }
  return std::nullopt;
}

// Tests an element before its children, so an outer match wins over one nested inside it. Each
// level passes depth + 1, which bounds the recursion.
std::optional<AXElement> search(const AXElement& element, const ElementSelector& selector, int depth) {
  if (depth > kDeepest) return std::nullopt;
  AXElementReads reads(element);
  const bool anyField = selector.role || selector.title || selector.identifier;
  // Starts false for a selector that holds only a bundle; otherwise the very first element would
  // match.
  bool matches = anyField;
  if (selector.role && *selector.role != reads.string("AXRole")) matches = false;
  if (matches && selector.title) {
    // A selector names an element by its title or description; one stored
    // before that may hold the label that the value gave.
    const std::string title = UnicodeText::lowercased(*selector.title);
    const auto holdsTitle = [&](const std::string& label) {
      return UnicodeText::lowercased(label).find(title) != std::string::npos;
    };
    // An empty string is found in every label, so an empty title is made to match nothing.
    matches = !title.empty() && (holdsTitle(reads.nameLabel()) || holdsTitle(reads.label()));
  }
  if (matches && selector.identifier && !selector.identifier->empty() &&
      *selector.identifier != reads.string("AXIdentifier"))
    matches = false;
  if (matches) return element;
  auto children = reads.children();
  if (!children) return std::nullopt;
  for (std::size_t i = 0; i < children->size() && i < kWidest; ++i)
    if (auto found = search((*children)[i], selector, depth + 1)) return found;
  return std::nullopt;
}

}  // namespace nurlo::ElementRecovery
