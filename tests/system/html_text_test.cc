#include "system/html_text.h"

#include <gtest/gtest.h>

#include "support/utf8_text.h"

namespace nurlo {
namespace {

TEST(HtmlText, KeepsTheReadableTextOnly) {
  std::string page =
      "<!doctype html><html><head><title>Hidden</title><style>p{}</style><script>var a;</script></head>"
      "<body><h1>Title  &amp;  more</h1><p>One\n   two<br>three</p><script>alert(1)</script>"
      "<template><p>never</p></template><ul><li>a</li><li>b &lt;c&gt;</li></ul>"
      "<div>\t<span>in</span>\tline</div><table><tr><td>x</td><td>y</td></tr></table>"
      "<p>caf&eacute; &#x1F600;</p></body></html>";
  EXPECT_EQ(HtmlText::htmlToText(page), "Title & more\nOne two\nthree\na\nb <c>\nin line\nx y\ncafé 😀\n");
}

// A character reference past Unicode's range is the page's mistake; the text
// handed on stays valid UTF-8 however large the number.
TEST(HtmlText, ReferencesOutOfRangeStayValidText) {
  for (const std::string reference : {"&#x99999999;", "&#xFFFFFFFFFF;", "&#4294967296;", "&#x110000;", "&#xD800;"}) {
    std::string text = HtmlText::htmlToText("<p>a" + reference + "b</p>");
    EXPECT_TRUE(Utf8Text::isValid(text)) << reference;
    EXPECT_TRUE(text.starts_with("a")) << reference << ": " << text;
  }
}

TEST(HtmlText, CopesWithFragmentsAndDeepNesting) {
  EXPECT_EQ(HtmlText::htmlToText("<b>bold</b>   text "), "bold text\n");
  EXPECT_EQ(HtmlText::htmlToText(""), "");
  // Deeper than the parser reads in linear time: the tags are stripped instead.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  deep += "deep";
  EXPECT_EQ(HtmlText::htmlToText(deep), " deep");
  std::string shallow;
  for (size_t i = 0; i < HtmlText::kDeepestNesting; ++i) shallow += "<div>";
  EXPECT_EQ(HtmlText::htmlToText(shallow + "<p>one<p>two"), "one\ntwo\n");
}

TEST(HtmlText, NestingIsCountedAsTheTokenizerSeesTags) {
  struct Case {
    std::string html;
    size_t depth;
  };
  const Case cases[] = {
      {"<div><div></div></div><div>", 2},
      {"<DIV><Div></div></DIV>", 2},
      {"<div><p><p><li><li><br><img src=x><td></div>", 1},
      {"<div></span><div></div></div><div>", 2},  // an end tag closes only the innermost element it names
      {"<b><i><b>", 3},
      {"<a><a><a href=x>", 1},  // a link inside a link closes the outer one
      {"<div><!-- <div><div> --><div>", 2},
      {"<div><!--><div>", 2},
      {"<div><!---><div>", 2},
      {"<div><!-- --!><div>", 2},
      {"<div><!DOCTYPE <div>><div>", 2},
      {"<div></ <div>><div>", 2},
      {"<div title='<div>' data-x=\"></div>\" y=<div>><div>", 2},
      {"<div><script><div><div></script><div>", 2},
      {"<div><SCRIPT></scriptx><div></Script ><div>", 2},
      {"<div><textarea><div><div></textarea>", 2},
      {"<div><plaintext><div><div>", 2},
      {"<div><div a='never closed", 1},
      {"< div><3<div>", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlText::nestingDepth(c.html, 100), c.depth) << c.html;
  }
  EXPECT_EQ(HtmlText::nestingDepth(std::string(10000, 'x') + "<div><div><div><div>", 2), 3u);  // stops past the limit
}

TEST(HtmlText, ReadsOnlyThePageThatCanYieldAnAnswer) {
  std::string page = "<p>" + std::string(HtmlText::kLongestRead, 'a') + "<p>tail";
  std::string text = HtmlText::htmlToText(page);
  EXPECT_EQ(text.find("tail"), std::string::npos);
  EXPECT_EQ(text.size(), HtmlText::kLongestRead - 3 + 1);
  // The cut never splits a character.
  std::string euros = "<p>";
  while (euros.size() <= HtmlText::kLongestRead) euros += "\xE2\x82\xAC";
  text = HtmlText::htmlToText(euros);
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(HtmlText, AStopRequestEndsTheReadingWithNoText) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(HtmlText::htmlToText("<p>text</p>", stop.get_token()), "");
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  EXPECT_EQ(HtmlText::htmlToText(deep + "text", stop.get_token()), "");
}

TEST(HtmlText, CollapsesSpacesAndBlankLines) {
  EXPECT_EQ(HtmlText::collapseBlankLines("a \t  b\n\n\n\nc\n\nd\n\n\ne"), "a b\n\nc\n\nd\n\ne");
}

TEST(HtmlText, StripsTagsWhenTheParserCannotHelp) {
  EXPECT_EQ(HtmlText::strippedOfTags("<p>a</p><script type=x>1 < 2</script>b<style>x</style>c<SCRIPT>d</SCRIPT>"),
            " a b c d ");
  EXPECT_EQ(HtmlText::strippedOfTags("a <script> b"), "a b");  // no closing tag: only the tag goes
  EXPECT_EQ(HtmlText::strippedOfTags("1 <> 2"), "1 <> 2");
  EXPECT_EQ(HtmlText::strippedOfTags("caf\xe9 <b>x</b>"), "");  // not UTF-8: nothing
  EXPECT_EQ(HtmlText::strippedOfTags("<script>a</script>b<script>c</script>d<style>e<script>f"), " b d e f");
  EXPECT_EQ(HtmlText::strippedOfTags("a < b < c > d < e"), "a d < e");
  EXPECT_EQ(HtmlText::strippedOfTags("<script x=1>a<script>b</script>c"), " c");
}

}  // namespace
}  // namespace nurlo
