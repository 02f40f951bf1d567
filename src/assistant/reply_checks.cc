/*
 * Judges a model's reply by fixed English phrases matched as substrings of lower-cased text,
 * keeping no state between calls. The verdict on a reply runs from the cheapest evidence to the
 * most specific: an echo of the request, an admitted failure, then, for requests that call for an
 * action, whether the tools called can back what the reply claims.
 */
#include "assistant/reply_checks.h"

#include <algorithm>
#include <array>

#include "assistant/assistant_text.h"
#include "support/unicode_text.h"

namespace nurlo::ReplyChecks {
namespace {

// The apostrophes are ASCII; a typographic one in the text does not match.
constexpr std::array<std::string_view, 5> kPushbackPhrases = {"didn't", "did not", "no you", "try again",
                                                              "you didn't"};
// The space after "open " keeps "opened" and "opening" from matching; entries without one also
// match inside longer words, as "stop" does in "stopped".
constexpr std::array<std::string_view, 11> kActionKeywords = {"open ",  "click",  "stop",   "press",
                                                              "type",   "search", "go to",  "launch",
                                                              "write",  "note",   "paste"};
constexpr std::array<std::string_view, 10> kFailurePhrases = {
    "not found", "couldn't", "could not", "cannot find",   "can't find",
    "unable",    "i failed", "did not find", "wasn't found", "was not found"};
constexpr std::array<std::string_view, 8> kSuccessClaims = {
    "successfully",    "i have finished",   "i have stopped", "i have completed",
    "finished the task", "i have launched", "i have opened",  "i have clicked"};

// Echoes that contain each other count only from this many letters on.
constexpr size_t kShortestContainedEcho = 21;

template <size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool isPushback(std::string_view text) { return containsAny(UnicodeText::lowercased(text), kPushbackPhrases); }

std::string normalize(std::string_view text) { return AssistantText::lettersOnly(UnicodeText::lowercased(text)); }

bool looksLikeEcho(std::string_view request, std::string_view reply) {
  std::string a = normalize(request);
  std::string b = normalize(reply);
  if (b.empty()) return true;
  if (a == b) return true;
  if (contains(a, b) || contains(b, a)) {
    return UnicodeText::characterCount(a) >= kShortestContainedEcho &&
           UnicodeText::characterCount(b) >= kShortestContainedEcho;
  }
  return false;
}

bool needsAction(std::string_view request) {
  // A complaint such as "try again" names no action, yet must count as one, or a reply made
  // without tools would pass as finished.
  if (isPushback(request)) return true;
  return containsAny(UnicodeText::lowercased(request), kActionKeywords);
}

bool looksUnfinished(std::string_view request, std::string_view reply, const std::vector<std::string>& tools) {
  if (looksLikeEcho(request, reply)) return true;
  std::string loweredReply = UnicodeText::lowercased(reply);
  if (containsAny(loweredReply, kFailurePhrases)) return true;
  if (!needsAction(request)) return false;
  if (tools.empty()) return true;
  // With some tool called, a reply that claims no success is accepted as it stands.
  if (!containsAny(loweredReply, kSuccessClaims)) return false;
  std::string loweredRequest = UnicodeText::lowercased(request);
  if (contains(loweredRequest, "click") || contains(loweredRequest, "stop") || contains(loweredRequest, "press")) {
    return std::find(tools.begin(), tools.end(), "press_element") == tools.end();
  }
  return false;
}

}  // namespace nurlo::ReplyChecks
