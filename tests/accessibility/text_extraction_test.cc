#include "accessibility/text_extraction.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TextFragment piece(std::string text, double left, double top, double width = 30) {
  return {std::move(text), {{left, top}, {width, 12}}};
}

TEST(TextExtraction, ReadingOrderRowsAndGaps) {
  struct Case {
    const char* name;
    std::vector<TextFragment> fragments;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"within 5 points", {piece("a", 0, 100), piece("b", 40, 104.9)}, {"a b"}},
      {"5 points apart", {piece("a", 0, 100), piece("b", 40, 105)}, {"a", "b"}},
      {"compared with the row's first", {piece("c", 0, 8), piece("a", 0, 0), piece("b", 40, 4)}, {"a b", "c"}},
      {"touching", {piece("World", 31, 0), piece("Hello", 0, 0)}, {"HelloWorld"}},
      {"a gap of exactly 2", {piece("Hello", 0, 0), piece("World", 32, 0)}, {"HelloWorld"}},
      {"a gap of 3", {piece("Hello", 0, 0), piece("World", 33, 0)}, {"Hello World"}},
      {"equal tops and lefts keep walk order", {piece("B", 0, 0), piece("A", 0, 0)}, {"BA"}},
  };
  for (const Case& c : cases) EXPECT_EQ(readingOrderLines(c.fragments), c.lines) << c.name;
}

}  // namespace
}  // namespace nurlo
