/*
 * Finds a window's address field by its accessibility labels and polls it until it shows a wanted
 * host. The search tests text fields and combo boxes within a row and time limit; the wait
 * compares hosts alone, so a differing path or scheme still matches.
 */
#include "accessibility/address_bar.h"

#include <array>
#include <chrono>

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_tree_walk.h"
#include "accessibility/element_registry.h"
#include "platform/platform.h"
#include "support/ascii_text.h"
#include "support/unicode_text.h"

namespace nurlo {
namespace {

constexpr std::array<std::string_view, 4> kAddressBarWords = {"address", "url", "search or enter", "location bar"};
constexpr std::size_t kSearchRowLimit = 80;
constexpr double kSearchBudgetSeconds = 2;
constexpr int kWaitAttempts = 40;
constexpr auto kWaitPause = std::chrono::milliseconds(50);

}  // namespace

bool isAddressBar(const AXElement& element) {
  const std::string joined = axString(element, "AXDescription") + " " + axString(element, "AXTitle") + " " +
                             axString(element, "AXPlaceholderValue") + " " + axString(element, "AXIdentifier");
  const std::string lowered = UnicodeText::lowercased(joined);
  for (std::string_view word : kAddressBarWords)
    if (lowered.find(word) != std::string::npos) return true;
  return false;
}

std::optional<AXElement> findAddressBar(const AXElement& window) {
  AXWalkOptions options;
  options.limit = kSearchRowLimit;
  options.budgetSeconds = kSearchBudgetSeconds;
  options.registerRows = true;
  options.dedupe = true;
  options.roleMatches = [](std::string_view role) { return role == "AXTextField" || role == "AXComboBox"; };
  ElementRegistry& registry = ElementRegistry::shared();
  for (const AXElementInfo& row : walkAXInfo(window, options)) {
    // The label test needs the element itself, which the registry gives for the row's id, hence
    // `registerRows`; a row no longer live is skipped.
    auto lookup = registry.lookUp(row.id);
    auto* live = std::get_if<ElementRegistry::Live>(&lookup);
    if (live && isAddressBar(live->element)) return live->element;
  }
  return std::nullopt;
}

std::string comparableHost(std::string_view text) {
  std::string host(AsciiText::trimmed(UnicodeText::lowercased(text), AsciiText::kSpacesAndTabs));
  if (host.starts_with("https://")) host.erase(0, 8);
  if (host.starts_with("http://")) host.erase(0, 7);
  if (host.starts_with("www.")) host.erase(0, 4);
  if (auto slash = host.find('/'); slash != std::string::npos) host.erase(slash);
  return host;
}

std::optional<std::string> waitForAddressBar(const AXElement& bar, const std::string& url, std::stop_token stop) {
  const std::string wanted = comparableHost(url);
  Clock& clock = platform().clock();
  for (int attempt = 1; attempt <= kWaitAttempts; ++attempt) {
    std::string shown = axString(bar, "AXValue");
    // An empty bar never matches, even when the wanted host is empty too.
    if (!shown.empty() && comparableHost(shown) == wanted) return shown;
    // No pause follows the last read: 40 reads, 39 pauses, about 1.95 s of sleeping. A false
    // `sleepFor` ends the wait early.
    if (attempt == kWaitAttempts || !clock.sleepFor(kWaitPause, stop)) break;
  }
  return std::nullopt;
}

}  // namespace nurlo
