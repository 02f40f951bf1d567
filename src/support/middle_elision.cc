#include "support/middle_elision.h"

#include <vector>

#include "support/character_breaks.h"
#include "support/hidden_characters.h"
#include "support/utf8_text.h"

namespace nurlo::MiddleElision {
namespace {

constexpr std::string_view kOpen = "\u27E8";

// Where a mark that `cut` falls inside begins, or `cut` when it falls
// inside none. Only a mark as the marker makes it is one: the brackets are
// characters a client's text may hold anywhere, around anything.
std::size_t markStart(std::string_view text, std::size_t cut) {
  const std::size_t from = cut > HiddenCharacters::kLongestMark ? cut - HiddenCharacters::kLongestMark : 0;
  const std::string_view before = text.substr(from, cut - from);
  for (std::size_t open = before.find(kOpen); open != std::string_view::npos; open = before.find(kOpen, open + 1)) {
    const std::size_t start = from + open;
    if (start + HiddenCharacters::markLength(text.substr(start, HiddenCharacters::kLongestMark)) > cut) return start;
  }
  return cut;
}

// Where a mark that `cut` falls inside ends, or `cut`.
std::size_t markEnd(std::string_view text, std::size_t cut) {
  const std::size_t start = markStart(text, cut);
  if (start == cut) return cut;
  return start + HiddenCharacters::markLength(text.substr(start, HiddenCharacters::kLongestMark));
}

// The ends of the text's characters; code points without break data.
std::vector<std::size_t> characterEnds(std::string_view text) {
  std::vector<std::size_t> ends;
  if (auto breaks = CharacterBreaks::overUtf8(text)) {
    for (int32_t end = breaks->next(); end != CharacterBreaks::kDone; end = breaks->next()) {
      ends.push_back(static_cast<std::size_t>(end));
    }
    return ends;
  }
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Text::characterLength(text, at);
    at += length == 0 ? 1 : length;
    ends.push_back(at);
  }
  return ends;
}

}  // namespace

std::string elided(std::string_view text, std::size_t head, std::size_t tail) {
  const std::vector<std::size_t> ends = characterEnds(text);
  if (ends.size() <= head + tail + 1) return std::string(text);
  // A mark the cut falls inside is kept whole: what it stands for is the
  // point of showing it.
  const std::size_t headEnd = markEnd(text, head == 0 ? 0 : ends[head - 1]);
  const std::size_t tailStart = markStart(text, ends[ends.size() - tail - 1]);
  if (headEnd >= tailStart) return std::string(text);
  return std::string(text.substr(0, headEnd)) + "\u2026" + std::string(text.substr(tailStart));
}

}  // namespace nurlo::MiddleElision
