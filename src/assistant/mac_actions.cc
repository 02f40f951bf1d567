/*
 * Carries out the assistant's actions as fixed runs of server tool calls, all of them passing
 * through jsonCall, which records the name, passes on the outside-text flag and cuts the reply.
 * Window and element ids are parsed out of one reply and put into the arguments of the next call,
 * with waits between steps that need the app to catch up. A sequence that finds no id stops early
 * and answers with text instead. The list of names is guarded by the mutex and the flag is atomic,
 * since tools may run on another thread than the assistant's.
 */
#include "assistant/mac_actions.h"

#include <nlohmann/json.hpp>

#include <charconv>

#include "assistant/assistant_text.h"
#include "assistant/server_tool_caller.h"
#include "platform/workspace.h"
#include "support/unicode_text.h"

namespace nurlo {
namespace {

using nlohmann::json;

constexpr int64_t kPageCharacters = 2500;

// The views point into `text`, which must outlive them. Without a final newline `end` becomes
// text.size(), and start = end + 1 then ends the loop; "a\n\nb" gives "a" and "b".
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A line's leading id: its first piece between colons, without spaces and
// tabs around it, read as a whole decimal integer with an optional sign.
std::optional<int64_t> leadingInteger(std::string_view line) {
  // Colons at the head are skipped, so both "12: Main" and ":12: Main" give 12. "12 Main: x" gives
  // none, because the whole piece has to be a number.
  size_t start = line.find_first_not_of(':');
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = line.find(':', start);
  std::string_view piece = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  size_t first = piece.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  piece = piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
  // std::from_chars accepts a minus sign but no plus, so the plus is taken off by hand. The digit
  // test after it turns away "+-5", which would otherwise be read as -5.
  bool plus = piece.front() == '+';
  if (plus) piece.remove_prefix(1);
  if (piece.empty() || (plus && (piece.front() < '0' || piece.front() > '9'))) return std::nullopt;
  int64_t value = 0;
  auto [at, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || at != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// Lines that don't start with an id are passed over. The header is the first non-empty line, and a
// reply holding nothing else has no id.
std::optional<int64_t> firstIdFrom(const std::string& reply, bool skipHeader) {
  auto lines = nonEmptyLines(reply);
  if (skipHeader && lines.size() < 2) return std::nullopt;
  for (size_t i = skipHeader ? 1 : 0; i < lines.size(); ++i) {
    if (auto id = leadingInteger(lines[i])) return id;
  }
  return std::nullopt;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string MacActions::jsonCall(const std::string& tool, const json& arguments) {
  {
    // The lock covers just the append and is released before the tool call, so the list can be
    // read while a slow tool runs. The name is recorded before the outcome is known, so a refused
    // call is listed too.
    MutexLock lock(mutex_);
    toolsUsed_.push_back(tool);
  }
  std::string reply = caller_.callTool(tool, arguments, outsideTextRead());
  // The limit counts characters, not bytes, so the cut doesn't split a multi-byte character. The
  // ellipsis line comes on top of the limit.
  if (UnicodeText::characterCount(reply) <= kReplyLimit) return reply;
  return UnicodeText::prefix(reply, kReplyLimit) + "\n\u2026";
}

void MacActions::beginExchange(bool continuesSession) {
  // Only an exchange in a new session clears the flag; a continuing one leaves it as it is, set or
  // not.
  if (!continuesSession) outsideTextRead_ = false;
}

void MacActions::endExchange() { caller_.endExchange(); }

void MacActions::noteOutsideTextRead() { outsideTextRead_ = true; }

bool MacActions::outsideTextRead() const { return outsideTextRead_; }

std::vector<std::string> MacActions::toolsUsed() const {
  MutexLock lock(mutex_);
  return toolsUsed_;
}

size_t MacActions::toolsUsedCount() const {
  MutexLock lock(mutex_);
  return toolsUsed_.size();
}

std::vector<std::string> MacActions::toolsUsedSince(size_t mark) const {
  MutexLock lock(mutex_);
  // A mark at or past the end gives an empty list, also when the list was cleared after the mark
  // was taken. With three names recorded, mark 2 gives the third alone.
  if (mark >= toolsUsed_.size()) return {};
  return {toolsUsed_.begin() + static_cast<std::ptrdiff_t>(mark), toolsUsed_.end()};
}

void MacActions::clearToolsUsed() {
  MutexLock lock(mutex_);
  toolsUsed_.clear();
}

std::optional<int64_t> MacActions::firstWindowID(const std::string& reply) { return firstIdFrom(reply, true); }

std::optional<int64_t> MacActions::firstElementID(const std::string& reply) { return firstIdFrom(reply, false); }

std::string MacActions::browserName() {
  return workspace_.applicationPathForBundleIdentifier("com.google.Chrome") ? "Google Chrome" : "Safari";
}

// Brings the app up, looks for its window, finds the control by a fuzzy title match and presses
// it. Without a window id the search simply isn't narrowed to one window; without an element
// nothing is pressed and the answer says so.
std::string MacActions::click(const std::string& app, const std::string& name) {
  jsonCall("App", {{"name", app}});
  jsonCall("Wait", {{"seconds", 1}});
  std::optional<int64_t> window = firstWindowID(jsonCall("inspect_application", {{"name", app}}));
  json search = {{"title", name}, {"titleMatch", "fuzzy"}};
  if (window) search["windowId"] = *window;
  std::optional<int64_t> element = firstElementID(jsonCall("find_element", search));
  if (!element) return "No control named " + name + " in " + app + ".";
  std::string pressed = jsonCall("press_element", {{"elementId", *element}, {"verify", true}});
  std::string lowered = UnicodeText::lowercased(pressed);
  // The outcome is judged from the wording of the reply. "Nothing" or "did not" in any case leads
  // to one more press with `escalate`, whose reply replaces the first.
  if (contains(lowered, "nothing") || contains(lowered, "did not")) {
    pressed = jsonCall("press_element", {{"elementId", *element}, {"escalate", true}});
  }
  return "Clicked " + name + " in " + app + ". " + pressed;
}

std::optional<std::string> MacActions::siteURL(const std::string& text) {
  // Case and punctuation are removed first, so "Yahoo! Finance" is matched as "yahoo finance". The
  // single-word sites below must be the whole text: "github" opens the site, "github issues" does
  // not.
  std::string words = AssistantText::lettersAndNumbersAsWords(UnicodeText::lowercased(text));
  if (contains(words, "yahoo") && contains(words, "finance")) {
    return contains(words, "portfolio") ? "https://finance.yahoo.com/portfolios" : "https://finance.yahoo.com/";
  }
  if (contains(words, "gmail") || (contains(words, "google") && contains(words, "mail"))) {
    return contains(words, "spam") ? "https://mail.google.com/mail/u/0/#spam" : "https://mail.google.com/";
  }
  if (words == "yahoo") return "https://www.yahoo.com/";
  if (words == "google") return "https://www.google.com/";
  if (words == "youtube") return "https://www.youtube.com/";
  if (words == "github") return "https://github.com/";
  if (words == "amazon") return "https://www.amazon.com/";
  return std::nullopt;
}

std::string MacActions::searchPageURL(const std::string& query) {
  return "https://www.google.com/search?q=" + AssistantText::queryValue(query);
}

std::string MacActions::cookedURL(const std::string& text) {
  std::string trimmed = UnicodeText::trimmed(text);
  if (auto site = siteURL(trimmed)) return *site;
  if (size_t separator = trimmed.find("://"); separator != std::string::npos) {
    // Only web pages: a file, script or application address typed by the
    // model is searched for, never opened.
    std::string scheme = UnicodeText::lowercased(trimmed.substr(0, separator));
    if (scheme == "http" || scheme == "https") return trimmed;
    return searchPageURL(trimmed);
  }
  if (contains(trimmed, ".")) return "https://" + trimmed;
  return searchPageURL(trimmed);
}

std::string MacActions::readWindow(int64_t windowId) {
  return jsonCall("read_text", {{"elementId", windowId}, {"maxChars", kPageCharacters}, {"asText", true}});
}

std::string MacActions::openURL(const std::string& text) {
  std::string url = cookedURL(text);
  std::string browser = browserName();
  std::string opened = jsonCall("App", {{"name", browser}});
  jsonCall("Wait", {{"seconds", 1.5}});
  std::string inspected = jsonCall("inspect_application", {{"name", browser}});
  std::optional<int64_t> window = firstWindowID(inspected);
  // One more look after another 1.5 seconds, for a browser whose window wasn't listed yet. If
  // there is still none, nothing is navigated and the answer holds the replies to opening and
  // inspecting.
  if (!window) {
    jsonCall("Wait", {{"seconds", 1.5}});
    inspected = jsonCall("inspect_application", {{"name", browser}});
    window = firstWindowID(inspected);
    if (!window) return opened + "\n" + inspected;
  }
  std::string navigated = jsonCall("navigate", {{"windowId", *window}, {"url", url}});
  jsonCall("Wait", {{"seconds", 3.5}});
  std::string page = readWindow(*window);
  return "Opened " + url + " in " + browser + ". " + navigated + "\n" + page;
}

std::string MacActions::searchWeb(const std::string& query) {
  if (auto site = siteURL(query)) return openURL(*site);
  return openURL(searchPageURL(query));
}

std::string MacActions::readFront() {
  std::string inspected = jsonCall("inspect_application", json::object());
  std::optional<int64_t> window = firstWindowID(inspected);
  if (!window) return inspected;
  return readWindow(*window);
}

std::string MacActions::writeNote(const std::string& title, const std::string& body) {
  std::string result = jsonCall("App", {{"name", "Notes"}});
  jsonCall("Wait", {{"seconds", 1}});
  result.append("\n").append(jsonCall("Shortcut", {{"keys", json::array({"cmd", "n"})}, {"app", "Notes"}}));
  jsonCall("Wait", {{"seconds", 0.6}});
  // An empty title leaves the body alone, without two blank lines above it. The text is typed only
  // after the shortcut for a new note and a short wait.
  std::string note = title.empty() ? body : title + "\n\n" + body;
  result.append("\n").append(jsonCall("Type", {{"text", note}, {"app", "Notes"}}));
  return result;
}

}  // namespace nurlo
