#include "system/html_text.h"

#include <gtest/gtest.h>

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

TEST(HtmlText, CopesWithFragmentsAndDeepNesting) {
  EXPECT_EQ(HtmlText::htmlToText("<b>bold</b>   text "), "bold text\n");
  EXPECT_EQ(HtmlText::htmlToText(""), "");
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  deep += "deep";
  EXPECT_EQ(HtmlText::htmlToText(deep), "deep\n");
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
}

}  // namespace
}  // namespace nurlo
