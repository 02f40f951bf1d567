// A card's preview cut into parts it shows one at a time. Laying out one
// unbroken word takes time that grows with the square of its length, so a
// client's long argument (a URL of a million letters) is never laid out
// whole: each part holds at most a bounded number of bytes, ends where a
// character ends (after a line break or a space near its end when there is
// one), and knows where it lies in the whole text, counted in characters.
// Read in order, the parts are the text exactly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurlo::ui {

class PreviewParts {
 public:
  static constexpr size_t kPartBytes = 4000;

  explicit PreviewParts(std::string text, size_t partBytes = kPartBytes);

  size_t count() const { return parts_.size(); }
  std::string_view part(size_t index) const;
  size_t characters() const { return characters_; }
  // Whether the text goes on after the part from inside a word, so the
  // part's last line ends inside it.
  bool continuesInsideWord(size_t index) const;
  // Where the part lies, "Characters 1 to 4,000 of 400,030"; none when one
  // part holds the whole text.
  std::optional<std::string> where(size_t index) const;

 private:
  struct Part {
    size_t begin = 0;
    size_t end = 0;
    size_t firstCharacter = 0;  // counted from 0
    size_t characters = 0;
  };

  std::string text_;
  std::vector<Part> parts_;
  size_t characters_ = 0;
};

}  // namespace nurlo::ui
