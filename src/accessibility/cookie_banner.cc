/*
 * Looks for the button that accepts a cookie banner and presses it, retrying for a few seconds,
 * which also catches a banner that appears late. Each attempt walks the window, keeps the elements
 * whose label score() rates above zero, and presses the best. score() goes by wording alone, so
 * the phrase lists decide what may be pressed. The preference is checked before anything else, and
 * a stop request ends the retries.
 */
#include "accessibility/cookie_banner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "accessibility/ax_tree_walk.h"
#include "accessibility/element_press.h"
#include "accessibility/web_ax_enabler.h"
#include "config/preferences.h"
#include "platform/platform.h"
#include "support/text_folding.h"
#include "support/unicode_text.h"

namespace nurlo::CookieBanner {
namespace {

// Order is rank: an earlier phrase scores higher. Entries must be in the form TextFolding::folded
// produces, since they are sought in folded labels.
constexpr std::array<std::string_view, 9> kAcceptPhrases = {
    "accept all cookies", "allow all cookies", "accept all",    "allow all", "agree to all",
    "tout accepter",      "alle akzeptieren",  "aceptar todo",  "i agree"};
constexpr std::array<std::string_view, 2> kAcceptWords = {"accept", "agree"};
// A label holding any of these refuses or negates, whatever else it says.
constexpr std::array<std::string_view, 7> kRefusalWords = {"don't", "don\u2019t", "do not", "reject",
                                                           "decline", "ne pas", "nicht"};
// Longer than any consent button's own text: a sentence of the banner, not a button.
constexpr std::size_t kLongestButtonLabel = 40;

// Five attempts have four pauses, 1.6 s in all, plus about 0.8 s of walking each at most, so
// roughly 5.6 s without the press.
constexpr int kAttempts = 5;
constexpr auto kPauseBetweenAttempts = std::chrono::milliseconds(400);
constexpr double kWalkBudgetSeconds = 0.8;
constexpr std::size_t kCandidatesPerAttempt = 24;

struct Candidate {
  AXElementInfo row;
  int score = 0;
};

std::optional<Acceptance> attempt(const AXElement& window, const Press& press, std::stop_token stop) {
  AXWalkOptions options;
  options.limit = kCandidatesPerAttempt;
  options.budgetSeconds = kWalkBudgetSeconds;
  options.registerRows = true;
  options.dedupe = true;
  // Filtering inside the walk makes the limit of 24 count matching labels, not every button on the
  // page.
  options.keep = [](const AXElementInfo& row) { return score(row.title) > 0; };
  std::vector<Candidate> candidates;
  for (AXElementInfo& row : walkAXInfo(window, options)) {
    if (!(row.frame.size.width > 0 && row.frame.size.height > 0)) continue;
    // Taken before the row is moved from, after which its title could no longer be relied on.
    const int rowScore = score(row.title);
    candidates.push_back({std::move(row), rowScore});
  }
  // Equal scores stay in walk order, so the first such button in the tree wins.
  std::ranges::stable_sort(candidates, std::greater<>{}, &Candidate::score);
  if (candidates.empty() || candidates.front().row.id < 1) return std::nullopt;
  const Candidate& best = candidates.front();
  PressOutcome outcome = press(best.row.id, stop);
  // A failed press reads as no acceptance, so the caller's next round walks again and may try the
  // same button.
  if (outcome.failed) return std::nullopt;
  return Acceptance{"Auto-accepted cookies (" + best.row.title + ").", outcome.realCursor};
}

}  // namespace

// Refusals are tested before phrases, because a label such as "don't accept all" contains an
// accepting phrase as well. Phrases match anywhere in the label: "Accept all cookies" gives 1000,
// "Accept all" 998. A single word has to be the whole label, so "Accept" gives 1 and "Accept
// terms" 0.
int score(std::string_view label) {
  const std::string folded = TextFolding::folded(label);
  if (UnicodeText::characterCount(folded) > kLongestButtonLabel) return 0;
  for (std::string_view refusal : kRefusalWords)
    if (folded.find(refusal) != std::string::npos) return 0;
  for (std::size_t position = 0; position < kAcceptPhrases.size(); ++position)
    if (folded.find(kAcceptPhrases[position]) != std::string::npos) return 1000 - static_cast<int>(position);
  for (std::string_view word : kAcceptWords)
    if (folded == word) return 1;
  return 0;
}

std::optional<Acceptance> maybeAcceptCookieBanner(const AXElement& window, std::stop_token stop) {
  return maybeAcceptCookieBanner(window, verifiedPress, stop);
}

std::optional<Acceptance> maybeAcceptCookieBanner(const AXElement& window, const Press& press, std::stop_token stop) {
  if (!AutoAcceptCookiesPreference::isEnabled()) return std::nullopt;
  Platform& desktop = platform();
  if (auto pid = desktop.accessibility().processId(window)) WebAXEnabler::shared().enable(*pid);
  for (int round = 0; round < kAttempts; ++round) {
    // The first round starts at once; a pause that reports false ends the retries.
    if (round > 0 && !desktop.clock().sleepFor(kPauseBetweenAttempts, stop)) return std::nullopt;
    if (stop.stop_requested()) return std::nullopt;
    if (auto accepted = attempt(window, press, stop)) return accepted;
  }
  return std::nullopt;
}

PressOutcome verifiedPress(int64_t elementId, std::stop_token stop) {
  ActionOutcome outcome = pressElement(elementId, true, true, stop);
  PressOutcome read{outcome.message, outcome.fallbackUsed};
  const auto says = [&](std::string_view text) { return outcome.message.find(text) != std::string::npos; };
  // The kind of click is recognised by the message text, so these phrases must keep matching the
  // wording that pressElement produces.
  read.realCursor = says("real system-cursor click") || says("brought forward and clicked");
  read.failed = outcome.outcome != ToolOutcome::succeeded;
  return read;
}

}  // namespace nurlo::CookieBanner
