/*
 * Draws text as PNG pages in a small fixed-pitch font, estimates what those pages and the plain
 * text cost in tokens, and pulls out the identifiers worth repeating as text. Estimating and
 * drawing share the same wrapping and page geometry, which in turn rest on one measured character
 * width, so the estimate describes the pages that would be drawn. The identifier search works on
 * the unwrapped text, so a line break added for drawing cannot split an identifier.
 */
#include "accessibility/text_page_render.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "accessibility/identifier_scan.h"
#include "observation/png_codec.h"
#include "security/app_identity.h"
#include "support/cairo_library.h"
#include "support/character_breaks.h"
#include "support/graphemes.h"
#include "support/icu_i18n_library.h"
#include "support/utf16_text.h"

namespace nurlo::TextPageRender {

namespace {

constexpr const char* kFont = "DejaVu Sans Mono";
constexpr double kFontSize = 8;
constexpr double kLineHeight = 10;
// Two insets make the 12 added to widths and heights below, and 1280 less those 12 is the 1268
// that columns() divides. Change them together.
constexpr double kInset = 6;
constexpr int kNarrowest = 320, kWidest = 1280;
// The shortest page is one line of 10 plus the two insets.
constexpr int kShortest = 22, kTallest = 1568;
constexpr size_t kMostFacts = 48;

using Surface = std::unique_ptr<cairo_surface_t, decltype(CairoLibrary::surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(CairoLibrary::destroy)>;

// Offsets are UTF-16 units, and the end must not lie before the start, or the unsigned length
// would wrap.
std::string between(std::u16string_view text, int32_t start, int32_t end) {
  return Utf16Text::toUtf8(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

// The text cut at user-perceived character boundaries into pieces of `size`.
std::vector<std::string> pieces(const std::string& line, size_t size) {
  const std::u16string unicode = Utf16Text::fromUtf8(line);
  auto breaks = CharacterBreaks::over(unicode);
  std::vector<std::string> out;
  // Without a break iterator the line stays whole, since cutting it blindly could split a
  // character.
  if (!breaks) return {line};
  int32_t start = 0;
  size_t count = 0;
  for (int32_t end = breaks->next(); end != CharacterBreaks::kDone; end = breaks->next()) {
    if (++count == size) {
      out.push_back(between(unicode, start, end));
      start = end;
      count = 0;
    }
  }
  // Adds the remainder: "abcdefg" in pieces of 3 gives "abc", "def" and "g", while "abcdef" leaves
  // no empty third piece.
  if (count > 0 || out.empty()) out.push_back(between(unicode, start, Utf16Text::length(unicode)));
  return out;
}

std::string trimmedWhitespace(std::u16string_view text) {
  int32_t begin = 0, end = Utf16Text::length(text);
  // Moves by code points, so a surrogate pair is judged as one character. Text that is all white
  // space ends as an empty string.
  while (begin < end && Utf16Text::isWhiteSpace(Utf16Text::codePointAt(text, begin))) {
    begin = Utf16Text::moveIndex(text, begin, 1);
  }
  while (end > begin && Utf16Text::isWhiteSpace(Utf16Text::codePointAt(text, Utf16Text::moveIndex(text, end, -1)))) {
    end = Utf16Text::moveIndex(text, end, -1);
  }
  return between(text, begin, end);
}

// None when the size is not positive, Cairo is absent or the surface cannot be made. The lines
// must already be wrapped, as nothing here breaks them to fit the width.
std::optional<std::vector<uint8_t>> drawPage(const std::vector<std::string>& lines, int width, int height) {
  if (width <= 0 || height <= 0 || !CairoLibrary::shared()) return std::nullopt;
  const CairoLibrary& cairo = *CairoLibrary::shared();
  Surface surface(cairo.image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo.surface_destroy);
  if (cairo.surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  Context context(cairo.create(surface.get()), cairo.destroy);
  cairo_t* cr = context.get();
  cairo.set_source_rgb(cr, 1, 1, 1);
  cairo.paint(cr);
  cairo.set_source_rgb(cr, 0, 0, 0);
  cairo.select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo.set_font_size(cr, kFontSize);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    // Cairo places text by its baseline, hence the i + 1: the first line's baseline lies at 6 + 10
    // = 16, with its letters above it. Skipped empty lines still take up their height.
    cairo.move_to(cr, kInset, kInset + kLineHeight * static_cast<double>(i + 1));
    cairo.show_text(cr, lines[i].c_str());
  }
  context.reset();
  // Pending drawing must reach the pixel buffer before it is read. The buffer belongs to the
  // surface, which therefore has to live until the encoding is done.
  cairo.surface_flush(surface.get());
  return PngCodec::encode(PngCodec::PixelRows{cairo.image_surface_get_data(surface.get()), width, height,
                                              static_cast<size_t>(cairo.image_surface_get_stride(surface.get())),
                                              PngCodec::PixelRows::Layout::nativeXrgb});
}

// ICU's progress callback: returning false makes the engine give up the search with an error
// status. The pointer is to the caller's stop token, which must outlive the matching.
UBool stillWanted(const void* stop, int64_t) { return !static_cast<const std::stop_token*>(stop)->stop_requested(); }

// The matches of a pattern the engine reads in one pass, ignoring case; a
// pattern that does not compile finds nothing. The engine looks at the stop
// at each start it tries.
IdentifierScan::Outcome patternMatches(const char* pattern, std::u16string_view text, const std::stop_token& stop,
                                       const IdentifierScan::Taker& take) {
  using IdentifierScan::Outcome;
  const auto& icu = IcuI18nLibrary::shared();
  if (!icu) return Outcome::finished;
  UErrorCode status = U_ZERO_ERROR;
  const std::u16string expression = Utf16Text::fromUtf8(pattern);
  std::unique_ptr<URegularExpression, decltype(icu->regexClose)> matcher(
      icu->regexOpen(expression.data(), Utf16Text::length(expression), UREGEX_CASE_INSENSITIVE, nullptr, &status),
      icu->regexClose);
  if (U_FAILURE(status) || !matcher) return Outcome::finished;
  icu->regexSetFindProgressCallback(matcher.get(), stillWanted, &stop, &status);
  // ICU refers to the text without copying it, so the caller's buffer must stay unchanged during
  // the loop.
  icu->regexSetText(matcher.get(), text.data(), Utf16Text::length(text), &status);
  while (U_SUCCESS(status) && icu->regexFindNext(matcher.get(), &status) && U_SUCCESS(status)) {
    const int32_t start = icu->regexStart(matcher.get(), 0, &status);
    const int32_t end = icu->regexEnd(matcher.get(), 0, &status);
    if (U_SUCCESS(status) && !take({start, end})) return Outcome::ended;
  }
  // An interrupted search leaves the loop through a failed status, just as an engine error does,
  // so the token itself is asked which it was. Other errors count as finished, with the matches
  // taken so far kept.
  return stop.stop_requested() ? Outcome::stopped : Outcome::finished;
}

}  // namespace

// The advance of one "M" stands for every character, as the font is fixed-pitch. It is never below
// 5, which keeps the division in columns() bounded.
double charWidth() {
  // The font does not change while the process runs: measured once.
  static const double width = [] {
    // Without Cairo no page is drawn; the estimate assumes the usual width.
    if (!CairoLibrary::shared()) return 5.0;
    const CairoLibrary& cairo = *CairoLibrary::shared();
    Surface surface(cairo.image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), cairo.surface_destroy);
    Context context(cairo.create(surface.get()), cairo.destroy);
    cairo.select_font_face(context.get(), kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo.set_font_size(context.get(), kFontSize);
    cairo_text_extents_t extents;
    cairo.text_extents(context.get(), "M", &extents);
    return std::max(5.0, extents.x_advance);
  }();
  return width;
}

// A width of 5 gives 253 columns, rounded down so that a full line stays within the widest page.
// However wide the font, a line keeps at least 20.
size_t columns() { return std::max<size_t>(20, static_cast<size_t>(std::floor(1268 / charWidth()))); }

// Blank lines are kept, so the page shows the text's own spacing: "a\n\nb" gives three lines, and
// a trailing newline gives a last empty one. Even an empty text yields one line.
std::vector<std::string> wrappedLines(const std::string& text) {
  const size_t width = columns();
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.empty()) {
      lines.emplace_back();
    } else {
      for (std::string& piece : pieces(line, width)) lines.push_back(std::move(piece));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// All pages share the width that the longest line needs, while each has a height of its own. With
// 5 per character, a longest line of 100 gives 5 * 100 + 12 = 512, and a page of 30 lines is 312
// high; a longest line of 40 would give 212 and is raised to 320.
PageGeometry pageGeometry(const std::vector<std::string>& lines) {
  size_t longest = 0;
  for (const auto& line : lines) longest = std::max(longest, Graphemes::count(line));
  PageGeometry geometry;
  geometry.width = std::clamp(static_cast<int>(std::floor(charWidth() * static_cast<double>(longest) + 12)), kNarrowest,
                              kWidest);
  for (size_t first = 0; first < lines.size(); first += kLinesPerPage) {
    const size_t count = std::min<size_t>(kLinesPerPage, lines.size() - first);
    geometry.heights.push_back(std::clamp(static_cast<int>(kLineHeight * count + 12), kShortest, kTallest));
  }
  return geometry;
}

// Judges the density of tokens by the average word length in code points: "see the log" has 9
// letters in 3 words, average 3, so 3.3 characters per token. Long unbroken runs push the average
// up and the answer down to 1.15, which makes such text dearer.
double charsPerTextToken(const std::string& text) {
  const std::u16string unicode = Utf16Text::fromUtf8(text);
  size_t words = 0, letters = 0, current = 0;
  for (int32_t i = 0; i < Utf16Text::length(unicode); i = Utf16Text::moveIndex(unicode, i, 1)) {
    if (Utf16Text::isWhiteSpace(Utf16Text::codePointAt(unicode, i))) {
      if (current > 0) ++words;
      current = 0;
    } else {
      ++current;
      ++letters;
    }
  }
  if (current > 0) ++words;
  // Text of white space alone has no average, and this return avoids dividing by zero.
  if (words == 0) return 3.3;
  const double average = static_cast<double>(letters) / static_cast<double>(words);
  if (average >= 14) return 1.15;
  if (average >= 8) return 1.6;
  return 3.3;
}

// For ordinary words, 1000 characters become 1000 / 3.3, rounded up to 304 text tokens. A page of
// 512 by 312 costs 159744 / 750, rounded up to 213 image tokens. Rounding is done per page, so
// several small pages cost slightly more than their summed area.
Estimate estimate(const std::string& text) {
  Estimate result;
  result.characters = Graphemes::count(text);
  result.textTokens =
      std::max<size_t>(1, static_cast<size_t>(std::ceil(static_cast<double>(result.characters) / charsPerTextToken(text))));
  const PageGeometry geometry = pageGeometry(wrappedLines(text));
  result.width = geometry.width;
  result.imageTokens = 0;
  for (int height : geometry.heights) {
    result.totalHeight += height;
    result.imageTokens += std::max<size_t>(1, static_cast<size_t>(std::ceil(static_cast<double>(geometry.width) * height / 750.0)));
  }
  result.pageCount = std::max<size_t>(1, geometry.heights.size());
  return result;
}

std::vector<std::vector<uint8_t>> renderPages(const std::string& text, const std::stop_token& stop) {
  const std::vector<std::string> lines = wrappedLines(text);
  if (lines.empty()) return {};
  const PageGeometry geometry = pageGeometry(lines);
  std::vector<std::vector<uint8_t>> pages;
  // A stop between pages ends the loop with the pages finished so far; the caller has to ask the
  // token whether the set is complete.
  for (size_t page = 0, first = 0; first < lines.size() && !stop.stop_requested(); ++page, first += kLinesPerPage) {
    const size_t count = std::min<size_t>(kLinesPerPage, lines.size() - first);
    std::vector<std::string> group(lines.begin() + static_cast<ptrdiff_t>(first),
                                   lines.begin() + static_cast<ptrdiff_t>(first + count));
    // The page index counts groups of lines, not images, so the heights stay matched to their
    // groups even when one yields no image.
    if (auto png = drawPage(group, geometry.width, geometry.heights[page])) pages.push_back(std::move(*png));
  }
  return pages;
}

// Runs the finders one after another over the whole text and gathers their matches in one list
// without duplicates. None means stopped; an empty list means nothing was found.
std::optional<std::vector<std::string>> factsheet(const std::string& text, const std::stop_token& stop) {
  using IdentifierScan::Outcome;
  using Find = Outcome (*)(std::u16string_view, const std::stop_token&, const IdentifierScan::Taker&);
  // The two patterns a backtracking engine would match in time growing with
  // the square of a long run are found by scanners of their own; the engine
  // reads the other three in one pass.
  static constexpr Find kFinders[] = {
      [](std::u16string_view text, const std::stop_token& stop, const IdentifierScan::Taker& take) {
        return patternMatches(R"(https?://[^\s]+)", text, stop, take);
      },
      IdentifierScan::emailAddresses,
      [](std::u16string_view text, const std::stop_token& stop, const IdentifierScan::Taker& take) {
        return patternMatches(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)", text, stop, take);
      },
      IdentifierScan::domainNames,
      [](std::u16string_view text, const std::stop_token& stop, const IdentifierScan::Taker& take) {
        // The word boundary is needed at both ends, so a run of 70 such digits gives no match at
        // all rather than its first 64.
        return patternMatches(R"(\b[a-f0-9]{12,64}\b)", text, stop, take);
      },
  };
  const std::u16string unicode = Utf16Text::fromUtf8(text);
  std::vector<std::string> facts;
  std::set<std::string> taken;
  const IdentifierScan::Taker take = [&](IdentifierScan::Match match) {
    if (match.end > match.start) {
      const std::string fact = trimmedWhitespace(std::u16string_view(unicode).substr(
          static_cast<size_t>(match.start), static_cast<size_t>(match.end - match.start)));
      const auto length = Utf16Text::codePointCount(Utf16Text::fromUtf8(fact));
      const std::string lower = lowercased(fact);
      // The insertion comes last in the condition, so only accepted facts are remembered.
      // Duplicates are compared in lower case and the first spelling wins: after "Example.com", a
      // later "example.com" is dropped.
      if (length >= 4 && length <= 80 && fact.find("MIIB") == std::string::npos &&
          lower.find("dkim") == std::string::npos && taken.insert(lower).second)
        facts.push_back(fact);
    }
    // False once the 48th fact is in, which ends the running finder.
    return facts.size() < kMostFacts;
  };
  // The order of the finders is a priority, because the list is limited: web addresses come first,
  // and later kinds get only the places left.
  for (Find find : kFinders) {
    if (stop.stop_requested()) return std::nullopt;
    // Anything but finished ends the search: either the list is full, or the stop came and the
    // check below turns it into none.
    if (find(unicode, stop, take) != Outcome::finished) break;
  }
  if (stop.stop_requested()) return std::nullopt;
  return facts;
}

}  // namespace nurlo::TextPageRender
