// Turns an HTML page into the plain text a person would read from it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace nurlo::HtmlText {

// What ends a reading before its end: the caller's stop, or the time past
// which its text is no use (a fetch's deadline).
struct ReadingLimit {
  std::stop_token stop;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

  bool reached() const { return stop.stop_requested() || std::chrono::steady_clock::now() >= deadline; }
};

// The page's text without scripts, styles, the head and templates; block
// elements and line breaks end lines, entities are decoded, white space is
// collapsed, then blank lines as `collapseBlankLines` does. Only the first
// `kLongestRead` bytes are read, far more than an answer of 20,000
// characters needs, and the cost stays linear in them: a page nested deeper
// than `kDeepestNesting`, or one whose parse outgrows its time or memory, is
// read by `strippedOfTags` instead. A stop request, or the deadline passing,
// ends the reading at once, with no text.
std::string htmlToText(std::string_view bytes, std::stop_token stop = {},
                       std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

inline constexpr std::size_t kLongestRead = 1024 * 1024;

// How deep elements nest in a page, read roughly as a tokenizer reads tags:
// comments and the text of scripts, styles and the like hold no elements,
// void elements and those whose end tag may be left out do not count, and an
// end tag closes the innermost open element only when it names it. Counting
// stops past `limit`, and gives none once the reading's limit is reached.
// One pass over the page, whatever its shape.
std::size_t nestingDepth(std::string_view html, std::size_t limit);
std::optional<std::size_t> nestingDepth(std::string_view html, std::size_t limit, const ReadingLimit& reading);

inline constexpr std::size_t kDeepestNesting = 256;

// Runs of spaces and tabs become one space; three or more line feeds in a
// row become two.
std::string collapseBlankLines(std::string_view text);

// The fallback for a body the HTML parser cannot read: the bytes as UTF-8
// (nothing when invalid) with script and style elements and every tag
// replaced by one space, then collapsed.
std::string strippedOfTags(std::string_view bytes);

}  // namespace nurlo::HtmlText
