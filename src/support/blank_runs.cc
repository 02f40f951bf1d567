#include "support/blank_runs.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "support/number_text.h"
#include "support/utf16_text.h"
#include "support/utf8_text.h"

namespace nurlo::BlankRuns {
namespace {

constexpr std::string_view kOpen = "\u27E8";
constexpr std::string_view kClose = "\u27E9";
constexpr std::string_view kBetween = ", ";

// Line ends a run may hold and still be kept: a script's two blank lines.
constexpr std::size_t kMostLineEnds = 3;
// Columns a stretch of blanks on one line may take and still be kept: a
// script indented eight levels deep.
constexpr std::size_t kWidestStretch = 64;
constexpr std::size_t kTabColumns = 8;
// A braille cell of no dots: it draws as a blank, as a space does.
constexpr char32_t kBrailleBlank = 0x2800;

enum Kind : std::size_t { tab, lineFeed, carriageReturn, space, otherSpace, hidden, kinds };

// Singular and plural, longest first where one starts the other.
constexpr std::array<std::array<std::string_view, 2>, kinds> kNames{{
    {"tab", "tabs"},
    {"line feed", "line feeds"},
    {"carriage return", "carriage returns"},
    {"space", "spaces"},
    {"other space", "other spaces"},
    {"hidden character", "hidden characters"},
}};

struct Blank {
  Kind kind;
  std::size_t length;
};

Blank blankAt(std::string_view text, std::size_t at) {
  switch (text[at]) {
    case '\t': return {tab, 1};
    case '\n': return {lineFeed, 1};
    case '\r': return {carriageReturn, 1};
    case ' ': return {space, 1};
    default: {
      const std::size_t length = Utf8Text::characterLength(text, at);
      if (length == 0) return {hidden, 1};
      return {blank(Utf8Text::codePoint(text, at, length)) ? otherSpace : hidden, length};
    }
  }
}

bool lineEnd(std::string_view text, std::size_t at) {
  // A carriage return before a line feed ends the same line.
  return text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
}

// How many of each kind a stretch of blanks holds, kinds in the order they
// first come.
class Counts {
 public:
  void add(Kind kind) {
    if (counts_[kind]++ == 0) order_[kinds_++] = kind;
  }

  std::string mark() const {
    std::string shown(kOpen);
    for (std::size_t i = 0; i < kinds_; ++i) {
      const std::size_t count = counts_[order_[i]];
      if (i > 0) shown += kBetween;
      shown += NumberText::grouped(count) + " " + std::string(kNames[order_[i]][count == 1 ? 0 : 1]);
    }
    return shown + std::string(kClose);
  }

 private:
  std::array<std::size_t, kinds> counts_{};
  std::array<Kind, kinds> order_{};
  std::size_t kinds_ = 0;
};

// A count as `mark` writes it: digits in groups of three.
std::size_t countLength(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && at <= 26 && ((text[at] >= '0' && text[at] <= '9') || (at > 0 && text[at] == ','))) ++at;
  return at;
}

}  // namespace

bool blank(char32_t point) {
  if (point < 0x80) return point == '\t' || point == '\n' || point == '\r' || point == ' ';
  return point == kBrailleBlank || Utf16Text::category(point) == U_SPACE_SEPARATOR;
}

std::size_t runEnd(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const std::size_t length = Utf8Text::characterLength(text, at);
    if (length == 0 || !blank(Utf8Text::codePoint(text, at, length))) break;
    at += length;
  }
  return at;
}

namespace {

// The whole stretch as one mark.
Piece wholeMark(std::string_view stretch) {
  Counts counts;
  for (std::size_t at = 0; at < stretch.size();) {
    const Blank blank = blankAt(stretch, at);
    counts.add(blank.kind);
    at += blank.length;
  }
  return {stretch.size(), counts.mark()};
}

// Adds `length` bytes kept as they are to `shown`.
void keep(std::vector<Piece>& shown, std::size_t length) {
  if (length == 0) return;
  if (!shown.empty() && shown.back().mark.empty()) shown.back().length += length;
  else shown.push_back({length, {}});
}

// What a stretch keeps blank, the hidden characters between its runs
// drawing nothing to stop it: its line ends, and the columns of its widest
// line.
struct Kept {
  std::size_t lineEnds = 0;
  std::size_t columns = 0;
  std::size_t widest = 0;

  bool pushesAside() const { return lineEnds > kMostLineEnds || widest > kWidestStretch; }
};

// Adds how a run of blanks alone is shown, in order, to `shown`, and what
// it keeps blank to `kept`.
void addRun(std::string_view run, std::vector<Piece>& shown, Kept& kept) {
  std::size_t lineEnds = 0;
  for (std::size_t at = 0; at < run.size(); ++at) {
    if (lineEnd(run, at)) ++lineEnds;
  }
  if (lineEnds > kMostLineEnds) {
    shown.push_back(wholeMark(run));
    return;
  }
  for (std::size_t at = 0; at < run.size();) {
    if (run[at] == '\n' || run[at] == '\r') {
      if (lineEnd(run, at)) {
        ++kept.lineEnds;
        kept.columns = 0;
      }
      keep(shown, 1);
      ++at;
      continue;
    }
    // A stretch of blanks on one line.
    Counts counts;
    std::size_t columns = 0;
    std::size_t end = at;
    while (end < run.size() && run[end] != '\n' && run[end] != '\r') {
      const Blank blank = blankAt(run, end);
      counts.add(blank.kind);
      columns += blank.kind == tab ? kTabColumns : 1;
      end += blank.length;
    }
    if (columns > kWidestStretch) {
      shown.push_back({end - at, counts.mark()});
    } else {
      kept.columns += columns;
      kept.widest = std::max(kept.widest, kept.columns);
      keep(shown, end - at);
    }
    at = end;
  }
}

}  // namespace

bool keptWhole(std::string_view stretch) {
  if (stretch.size() > kWidestStretch || stretch.find_first_of("\n\r") != std::string_view::npos) return false;
  // No byte is more than a column but a tab.
  const auto tabs = static_cast<std::size_t>(std::ranges::count(stretch, '\t'));
  return stretch.size() + tabs * (kTabColumns - 1) <= kWidestStretch;
}

std::vector<Piece> pieces(std::string_view stretch) {
  std::vector<Piece> shown;
  Kept kept;
  for (std::size_t at = 0; at < stretch.size();) {
    const std::size_t end = runEnd(stretch, at);
    if (end == at) {
      const std::size_t length = std::max<std::size_t>(1, Utf8Text::characterLength(stretch, at));
      keep(shown, length);
      at += length;
      continue;
    }
    addRun(stretch.substr(at, end - at), shown, kept);
    // One run alone never passes what it keeps: past it, what draws
    // nothing split the stretch.
    if (kept.pushesAside()) return {wholeMark(stretch)};
    at = end;
  }
  return shown;
}

std::size_t markLength(std::string_view text) {
  if (!text.starts_with(kOpen)) return 0;
  std::size_t at = kOpen.size();
  for (std::size_t kind = 0; kind < kinds; ++kind) {
    const std::size_t digits = countLength(text.substr(at));
    if (digits == 0 || text.substr(at + digits, 1) != " ") return 0;
    at += digits + 1;
    std::size_t name = 0;
    for (const auto& names : kNames) {
      for (std::string_view form : {names[1], names[0]}) {
        if (name == 0 && text.substr(at).starts_with(form)) name = form.size();
      }
    }
    if (name == 0) return 0;
    at += name;
    if (text.substr(at).starts_with(kClose)) return at + kClose.size();
    if (!text.substr(at).starts_with(kBetween)) return 0;
    at += kBetween.size();
  }
  return 0;
}

}  // namespace nurlo::BlankRuns
