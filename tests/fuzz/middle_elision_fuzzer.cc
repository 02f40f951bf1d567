// A text named in a bounded space, as a grant's scope is under the card's
// answers: whatever the text holds (brackets a client wrote, marks the
// marker made, broken UTF-8), the elided text is at most the characters
// asked for, "…", and a mark kept whole at each cut; and it is the text's
// own start and end.
//
// The input's first two bytes are the characters kept of the start and of
// the end; the third says whether the text is shown with its marks first,
// as the card shows it; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_environment.h"
#include "support/graphemes.h"
#include "support/hidden_characters.h"
#include "support/middle_elision.h"

using namespace nurlo;

namespace {

// Whether `shown` is a start of `text`, "…" and an end of it that do not
// overlap.
bool startAndEnd(std::string_view text, std::string_view shown) {
  constexpr std::string_view kEllipsis = "\u2026";
  for (std::size_t at = shown.find(kEllipsis); at != std::string_view::npos; at = shown.find(kEllipsis, at + 1)) {
    const std::string_view start = shown.substr(0, at);
    const std::string_view end = shown.substr(at + kEllipsis.size());
    if (start.size() + end.size() <= text.size() && text.starts_with(start) && text.ends_with(end)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::size_t head = data[0] % 64;
  const std::size_t tail = data[1] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::string text = data[2] & 1 ? HiddenCharacters::marked(input) : std::string(input);
  const std::string shown = MiddleElision::elided(text, head, tail);
  // A mark the cut falls inside adds at most its bytes, each at most one
  // character, at either cut.
  fuzzing::require(Graphemes::count(shown) <= head + tail + 1 + 2 * HiddenCharacters::kLongestMark,
                   "the elided text is longer than its bound");
  fuzzing::require(shown == text || startAndEnd(text, shown), "the elided text is not the text's start and end");
  return 0;
}
