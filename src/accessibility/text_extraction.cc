/*
 * Reads the text under a registered element in three stages: a bounded walk gathers fragments with
 * their frames, the frames alone decide rows and order, and the joined body is cut and handed on
 * for encoding. The walk's state outlives the walk, because its counter and deadline decide
 * whether the header warns of missing content. A stop is checked after the walk and again through
 * the encoder's empty result, and both lead to the same failed payload.
 */
#include "accessibility/text_extraction.h"

#include <algorithm>
#include <cmath>

#include "accessibility/ax_element_reads.h"
#include "accessibility/element_registry.h"
#include "accessibility/web_ax_enabler.h"
#include "cursor/agent_cursor.h"
#include "cursor/caption_text.h"
#include "platform/platform.h"
#include "security/stopped_call_text.h"
#include "support/graphemes.h"

namespace nurlo {

namespace {

constexpr size_t kMostVisited = 8000;
constexpr double kWalkSeconds = 2;
constexpr double kRowTolerance = 5;
constexpr double kWordGap = 2;

bool isTextBearing(const std::string& role) {
  return role == "AXStaticText" || role == "AXHeading" || role == "AXLink" || role == "AXTextField" ||
         role == "AXTextArea" || role == "AXCell";
}

// The state of one walk. The deadline and the stop must be set before collect is called; the
// fragments and the limits are read afterwards.
struct Walk {
  std::vector<TextFragment> fragments;
  size_t visited = 0;
  Clock::TimePoint deadline;
  std::stop_token stop;

  // Also asked after the walk, for the header's note. The counter passes the limit only when one
  // more element was waiting: a tree of exactly 8000 elements is read whole and does not trip it,
  // while the 8001st does.
  bool over() const { return visited > kMostVisited || platform().clock().now() >= deadline; }

  // Depth first and in order, with a stack of our own: an application
  // decides how deep its tree goes, so the walk must not recurse.
  void collect(const AXElement& root) {
    std::vector<AXElement> pending{root};
    while (!pending.empty()) {
      if (over() || stop.stop_requested()) return;
      AXElement element = std::move(pending.back());
      pending.pop_back();
      ++visited;
      if (visited > kMostVisited) return;
      AXElementReads reads(element);
      if (isTextBearing(reads.string("AXRole"))) {
        // The value of a secure field is not read; its title or description may still stand in for
        // it.
        std::string text = reads.isSecureField() ? "" : reads.valueString().value_or("");
        if (text.empty()) text = reads.string("AXTitle");
        if (text.empty()) text = reads.string("AXDescription");
        if (!text.empty()) {
          auto position = reads.position();
          auto size = reads.size();
          // A fragment needs a frame to be placed in reading order. Once it is taken its children
          // are skipped, so that a link's text is not collected again from the static text inside
          // it. Without text or frame the walk goes on into the children.
          if (position && size) {
            fragments.push_back({std::move(text), {*position, *size}});
            continue;
          }
        }
      }
      auto children = reads.children().value_or(std::vector<AXElement>{});
      // Pushed last child first, since the stack is taken from its end: for children A, B, C the
      // next element popped is A, and its whole subtree is read before B.
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
    }
  }
};

// The call's stop comes from the emergency stop or from the client's
// cancellation; only the first is named as the stop.
ReadTextPayload stopped(int64_t id) {
  const std::string element = std::to_string(id);
  std::string text =
      stoppedCallText("The emergency stop ended the reading of element " + element + " before its text was ready.",
                      "The reading of element " + element + " was cancelled before its text was ready.");
  return {text, {}, text, ToolOutcome::failed};
}

}  // namespace

std::vector<std::string> readingOrderLines(std::vector<TextFragment> fragments) {
  // Rows are built by comparing with the latest row only, which works because the tops are
  // ascending by then. The stable sort keeps the walk's order for equal tops.
  std::stable_sort(fragments.begin(), fragments.end(),
                   [](const TextFragment& a, const TextFragment& b) { return a.frame.minY() < b.frame.minY(); });
  std::vector<std::vector<TextFragment>> rows;
  for (TextFragment& fragment : fragments) {
    // The distance is taken from the row's first fragment, not its latest, so a row cannot drift
    // downward: of tops 100, 104 and 106 the first two share a row and 106 starts another, though
    // it is 2 points from its neighbour.
    if (rows.empty() || std::abs(fragment.frame.minY() - rows.back().front().frame.minY()) >= kRowTolerance)
      rows.emplace_back();
    rows.back().push_back(std::move(fragment));
  }
  std::vector<std::string> lines;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const TextFragment& a, const TextFragment& b) { return a.frame.minX() < b.frame.minX(); });
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      // After a piece ending at x 50, one starting at 52 is joined directly and one starting at 53
      // gets a blank. Overlapping pieces give a negative gap and no blank.
      if (i > 0 && row[i].frame.minX() - row[i - 1].frame.maxX() > kWordGap) line += ' ';
      line += row[i].text;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

ReadTextPayload readText(int64_t id, size_t maxChars, bool asText, const std::stop_token& stop) {
  auto lookup = ElementRegistry::shared().lookUp(id);
  const auto* live = std::get_if<ElementRegistry::Live>(&lookup);
  if (!live) {
    std::string explanation = ElementRegistry::shared().explainMissing(id, "inspect_application or find_element");
    return {explanation, {}, explanation, ToolOutcome::failed};
  }
  const AXElement& element = live->element;
  // Requested before the element's text is read. A page's tree may still be building during this
  // call, which is why the answer for an empty result suggests a second try.
  if (auto pid = platform().accessibility().processId(element)) WebAXEnabler::shared().enable(*pid);
  AXElementReads reads(element);
  setStatus(statusPhrase("📖 Reading", reads.elementLabel()));
  auto position = reads.position();
  auto size = reads.size();
  if (position && size && size->width > 0 && size->height > 0)
    showMarker({position->x + size->width / 2, position->y + size->height / 2}, MarkerKind::move);

  Walk walk;
  walk.deadline = platform().clock().now() + std::chrono::duration_cast<Clock::Duration>(
                                                 std::chrono::duration<double>(kWalkSeconds));
  walk.stop = stop;
  walk.collect(element);
  // Must come before the test for no fragments, or a walk stopped early would be reported as an
  // element without text.
  if (stop.stop_requested()) return stopped(id);
  if (walk.fragments.empty()) {
    std::string none = "No text content found under element " + std::to_string(id) +
                       ". For web pages, re-run once (the web AX tree may still be building), or pass the window id "
                       "instead.";
    return {none, {}, none};
  }
  // Taken now because the fragments are moved away on the next line.
  const size_t fragmentCount = walk.fragments.size();
  const std::vector<std::string> lines = readingOrderLines(std::move(walk.fragments));
  std::string body;
  for (size_t i = 0; i < lines.size(); ++i) body += (i ? "\n" : "") + lines[i];
  // The limit counts user-perceived characters of the body; the header comes on top. The fragment
  // and line counts in the header describe the text before the cut.
  const bool cut = Graphemes::count(body) > maxChars;
  if (cut) body = Graphemes::prefix(body, maxChars);

  std::string header = "Text under element " + std::to_string(id) + " (" + std::to_string(fragmentCount) +
                       " fragments, " + std::to_string(lines.size()) + " lines):\n";
  if (cut) {
    header += "[TRUNCATED at " + std::to_string(maxChars) +
              " chars -- scope to a more specific elementId (find the content pane via find_element) or raise "
              "maxChars]\n";
  }
  if (walk.over()) header += "[NOTE: tree walk capped; content may be incomplete -- scope to a more specific elementId]\n";
  auto payload = encodeReadText(body, header, asText, stop);
  // The encoder returns nothing only when the stop interrupted it.
  return payload ? std::move(*payload) : stopped(id);
}

}  // namespace nurlo
