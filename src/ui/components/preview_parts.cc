#include "ui/components/preview_parts.h"

#include <algorithm>

#include "support/character_breaks.h"
#include "support/number_text.h"

namespace nurlo::ui {

namespace {

// A carriage return alone ends a line as the preview shows it, as a line
// feed does.
bool isBreakBefore(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// The ends of the text's characters, in order; code points when the break
// data is missing.
class CharacterEnds {
 public:
  explicit CharacterEnds(std::string_view text) : text_(text), breaks_(CharacterBreaks::overUtf8(text)) {}

  // The next end, or none past the last.
  std::optional<size_t> next() {
    if (breaks_) {
      const int32_t end = breaks_->next();
      if (end == CharacterBreaks::kDone) return std::nullopt;
      return static_cast<size_t>(end);
    }
    if (at_ >= text_.size()) return std::nullopt;
    ++at_;
    while (at_ < text_.size() && (static_cast<unsigned char>(text_[at_]) & 0xC0) == 0x80) ++at_;
    return at_;
  }

 private:
  std::string_view text_;
  std::optional<CharacterBreaks> breaks_;
  size_t at_ = 0;
};

}  // namespace

PreviewParts::PreviewParts(std::string text, size_t partBytes) : text_(std::move(text)) {
  partBytes = std::max<size_t>(partBytes, 8);
  CharacterEnds ends(text_);
  Part open;
  size_t counted = 0;  // characters of the open part, up to `lastEnd`
  size_t lastEnd = 0;
  // The last character end after a line break or a space in the open
  // part's last quarter: a gentler place to cut than inside a word.
  std::optional<size_t> gentleEnd;
  size_t gentleCharacters = 0;
  auto close = [&](size_t end, size_t characters) {
    open.end = end;
    open.characters = characters;
    parts_.push_back(open);
    open = Part{end, end, open.firstCharacter + characters, 0};
    counted -= characters;
    gentleEnd.reset();
    lastEnd = std::max(lastEnd, end);
  };
  while (auto end = ends.next()) {
    while (*end - open.begin > partBytes) {
      if (gentleEnd) {
        close(*gentleEnd, gentleCharacters);
      } else if (lastEnd > open.begin) {
        close(lastEnd, counted);
      } else {
        // One character wider than a part on its own (a letter under
        // thousands of marks) is cut where a code point ends.
        size_t cut = open.begin + partBytes;
        while (cut > open.begin + 1 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
        close(cut, 0);
      }
    }
    ++counted;
    lastEnd = *end;
    if (isBreakBefore(text_[*end - 1]) && *end - open.begin > partBytes * 3 / 4) {
      gentleEnd = *end;
      gentleCharacters = counted;
    }
  }
  if (text_.size() > open.begin || parts_.empty()) close(text_.size(), counted);
  characters_ = parts_.back().firstCharacter + parts_.back().characters;
}

std::string_view PreviewParts::part(size_t index) const {
  const Part& shown = parts_.at(index);
  return std::string_view(text_).substr(shown.begin, shown.end - shown.begin);
}

bool PreviewParts::continuesInsideWord(size_t index) const {
  const Part& shown = parts_.at(index);
  return index + 1 < parts_.size() && shown.end > shown.begin && !isBreakBefore(text_[shown.end - 1]);
}

std::optional<std::string> PreviewParts::where(size_t index) const {
  if (parts_.size() < 2) return std::nullopt;
  const Part& shown = parts_.at(index);
  // A part cut inside one wide character holds none of its own.
  const size_t first = shown.firstCharacter + 1;
  const size_t last = std::max(first, shown.firstCharacter + shown.characters);
  return "Characters " + NumberText::grouped(first) + " to " + NumberText::grouped(last) + " of " +
         NumberText::grouped(characters_);
}

}  // namespace nurlo::ui
