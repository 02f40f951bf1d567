// Long text drawn small onto page images, which a vision model reads for
// fewer tokens than the text itself: the token estimate, the page layout
// (DejaVu Sans Mono at 8 points, one point per pixel), the drawing, and the
// identifiers that must travel verbatim beside the pages.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace nurlo::TextPageRender {

struct Estimate {
  size_t characters = 0;
  size_t textTokens = 0;
  size_t imageTokens = 0;
  int width = 0;
  int totalHeight = 0;
  size_t pageCount = 1;
  bool operator==(const Estimate&) const = default;
};

struct PageGeometry {
  int width = 0;
  std::vector<int> heights;  // one per page
};

inline constexpr int kLinesPerPage = 155;

// The width of "M" in the page font, at least 5.
double charWidth();
// Lines at most this many characters wide.
size_t columns();
// Split at line feeds (empty lines kept), each line cut into pieces of
// `columns()` characters.
std::vector<std::string> wrappedLines(const std::string& text);
PageGeometry pageGeometry(const std::vector<std::string>& lines);
// 1.15, 1.6 or 3.3 characters per token, by the average word length.
double charsPerTextToken(const std::string& text);
Estimate estimate(const std::string& text);
// PNG pages in order; none when nothing could be drawn. A stop ends the
// drawing before the next page.
std::vector<std::vector<uint8_t>> renderPages(const std::string& text, const std::stop_token& stop = {});
// URLs, e-mail addresses, IPv4 addresses, domain names and long hexadecimal
// strings, each once (ignoring case), at most 48; found in time proportional
// to the text. None when the stop came before the list was whole.
std::optional<std::vector<std::string>> factsheet(const std::string& text, const std::stop_token& stop = {});

}  // namespace nurlo::TextPageRender
