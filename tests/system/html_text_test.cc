#include "system/html_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/utf8_text.h"
#include "testing/cpu_time.h"
#include "testing/repeated_text.h"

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

// Reading costs time in proportion to the page: each 200 kB page of one shape
// repeated, built to send a reader over the page again and again, is read
// well within a bound only a cost growing faster than its length reaches.
TEST(HtmlText, RepeatedShapesAreReadInTimeProportionalToTheirLength) {
  const std::size_t bytes = 200'000;
  const char* shapes[] = {
      "<!---->", "<!----!>", "<!-- x -->", "<!-- x --!>", "<!--", "<!-", "<!x>", "<!", "<?x>", "</>", "</ ",
      "<", "<<", "< >", "<a>", "<a>x", "<b>", "<b><i>", "<a><b>", "<p>", "<div>", "</div>", "<div></div>",
      "<td>", "<table>", "<tr><td>", "<li>", "<select><option>", "<ul><li>", "<script>", "<script></script>",
      "<title>x</title>", "<style>", "</script>", "<textarea>", "<plaintext>", "<div title='", "<div title=\"x\" ",
      "<a href=x>", "<x ", "&amp;", "&#x1F600;", "&", "&#", "<br>", "<hr/>", "<img src=x>", "<svg>", "<math>",
      "<svg><foreignObject>", "<frameset>", "<form>", "<nobr>", "<button>", "<h1>", "<font>", "<template>",
      "<table><caption>", "<table>x", "<!DOCTYPE html>", "<head>", "<body>", "<html>", "\xff", "\r\n",
  };
  for (const char* shape : shapes) {
    const std::string page = testing::repeatedTo(shape, bytes);
    const auto took = testing::threadCpuTime([&] { (void)HtmlText::htmlToText(page); });
    EXPECT_LT(took, std::chrono::seconds(3)) << shape;
  }
}

// A stop requested while a long page is read ends the reading at once, and
// a page of comments, the shape that once read for minutes, takes far less.
// The reading looks at its stop and its deadline as it goes, so a page's
// reading ends with no text once either is reached.
TEST(HtmlText, AStopOrTheDeadlineEndsALongReadingAtOnce) {
  const std::string comments = testing::repeatedTo("<!---->", 200'000);
  std::stop_source stop;
  std::chrono::nanoseconds took{};
  std::jthread reader(
      [&] { took = testing::threadCpuTime([&] { (void)HtmlText::htmlToText(comments, stop.get_token()); }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop.request_stop();
  reader.join();
  EXPECT_LT(took, std::chrono::seconds(1));

  const std::string page = testing::repeatedTo("<i>x</i>", HtmlText::kLongestRead);
  EXPECT_EQ(HtmlText::nestingDepth(page, HtmlText::kDeepestNesting, {stop.get_token()}), std::nullopt);
  EXPECT_EQ(HtmlText::nestingDepth(page, HtmlText::kDeepestNesting, {}), 1u);
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(HtmlText::nestingDepth(page, HtmlText::kDeepestNesting, {{}, past}), std::nullopt);
  EXPECT_EQ(HtmlText::htmlToText(page, {}, past), "");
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
