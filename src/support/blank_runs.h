// Runs of blanks long enough to push what follows out of sight: a command
// padded with 1,500 tabs, or 300 line feeds, shows its first word and an
// empty box, the rest far below it. Such a run is shown as one mark that
// says what it stands for ("⟨1,500 tabs⟩"), so what follows stays in view.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nurlo::BlankRuns {

// The tab, the line feed, the carriage return, Unicode's spaces and the
// braille blank, which draws as one. The rest of Unicode's white space (the
// vertical tab, the form feed, the next line and the separators) is marked
// one character at a time.
bool blank(char32_t point);

// Where the run of blanks that starts at `at` ends.
std::size_t runEnd(std::string_view text, std::size_t at);

// Fewer bytes than this are never shown as a mark.
inline constexpr std::size_t kShortestShown = 4;

// Whether `pieces` keeps the whole stretch as it is, known at a glance: it
// is on one line and no wider than a line may keep, were each of its
// bytes a column.
bool keptWhole(std::string_view stretch);

// A part of a run: its bytes kept as they are (no mark), or shown as `mark`.
struct Piece {
  std::size_t length = 0;
  std::string mark;
  bool operator==(const Piece&) const = default;
};

// How a stretch of blanks is shown, in order: runs of blanks, and between
// them characters the caller marks one by one because they draw nothing.
// A run that ends four lines or more is one mark; otherwise each stretch
// between its line ends that is wider than 64 columns (a tab counted as 8)
// is a mark, and the rest stays. What draws nothing does not stop what it
// splits: when what stays blank across the whole stretch ends four lines
// or more, or is wider than 64 columns on a line, the stretch is one mark,
// counting those characters as hidden ones.
std::vector<Piece> pieces(std::string_view stretch);

// The length in bytes of a mark `pieces` makes at the start of the text,
// or 0 when the text does not start with one.
std::size_t markLength(std::string_view text);

// "⟨18,446,744,073,709,551,615 hidden characters, …⟩" with every kind: the
// widest mark, in bytes.
inline constexpr std::size_t kLongestMark = 3 + 6 * (26 + 1 + 17) + 5 * 2 + 3;

}  // namespace nurlo::BlankRuns
