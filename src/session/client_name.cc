#include "session/client_name.h"

#include "support/hidden_characters.h"
#include "support/utf8_text.h"

namespace nurlo::ClientName {
namespace {

using HiddenCharacters::controlOrDirection;
using HiddenCharacters::invisible;

constexpr char32_t kJoiner = 0x200D;

}  // namespace

std::string stored(std::string_view reported) {
  // A name of megabytes costs no more than one a little past the bound:
  // only its first bytes are looked at, cut where a character ends.
  std::string_view head = reported.substr(0, 64 * kLongest);
  if (head.size() < reported.size()) head = head.substr(0, Utf8Text::lengthWithoutPartialTail(head));
  const std::string text = Utf8Text::repaired(head);
  std::string kept;
  std::size_t characters = 0;
  // The last character kept: a joiner after it stays when it fuses it
  // with the next emoji.
  char32_t previous = 0;
  for (std::size_t at = 0; at < text.size() && characters < kLongest;) {
    std::size_t length = Utf8Text::characterLength(text, at);
    if (length == 0) length = 1;  // cannot happen once repaired; never loop
    const char32_t point = Utf8Text::codePoint(text, at, length);
    const std::size_t next = at + length;
    // A joiner between two emoji draws them as one (a person at a laptop):
    // it is seen, so it stays; anywhere else it shows nothing and goes.
    const bool fusing =
        point == kJoiner && characters + 1 < kLongest && next < text.size() &&
        HiddenCharacters::fusesEmoji(previous, Utf8Text::codePoint(text, next, Utf8Text::characterLength(text, next)));
    if (fusing || (!controlOrDirection(point) && !invisible(point))) {
      kept.append(text, at, length);
      ++characters;
      previous = point;
    }
    at = next;
  }
  return kept;
}

}  // namespace nurlo::ClientName
