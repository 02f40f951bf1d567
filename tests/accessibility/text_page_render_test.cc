#include "accessibility/text_page_render.h"

#include <gtest/gtest.h>

#include "accessibility/read_text_payload.h"
#include "observation/png_codec.h"

namespace nurlo {
namespace {

std::string repeatedLines(size_t count, const std::string& line) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i ? "\n" : "") + line;
  return text;
}

TEST(TextPageRender, LayoutArithmeticAtItsEdges) {
  ASSERT_EQ(TextPageRender::charWidth(), 5);
  EXPECT_EQ(TextPageRender::columns(), 253u);

  // 100 lines of 100 characters: one page, 512 × 1012, 691 image tokens,
  // 3061 text tokens at 3.3 characters per token.
  std::string line;
  while (line.size() < 100) line += "abcd ";
  line.resize(100);
  const std::string body = repeatedLines(100, line);
  ASSERT_EQ(body.size(), 10099u);
  EXPECT_EQ(TextPageRender::charsPerTextToken(body), 3.3);
  const auto estimate = TextPageRender::estimate(body);
  EXPECT_EQ(estimate, (TextPageRender::Estimate{10099, 3061, 691, 512, 1012, 1}));
  const ReadTextPayload paged = encodeReadText(body, "Header\n", false);
  ASSERT_EQ(paged.pages.size(), 1u);
  auto page = PngCodec::decode(paged.pages[0]);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->width, 512);
  EXPECT_EQ(page->height, 1012);
  EXPECT_EQ(paged.recordText, "Header\n" + body);
  EXPECT_EQ(paged.text.rfind("Header\nRendered as 1 compact page(s) (~691 image tokens vs ~3061 text tokens). Read the "
                             "image for the page.\nPass asText: true for a byte-exact copy. Identifiers below are the "
                             "ones that are unsafe to OCR.\n",
                             0),
            0u);
  EXPECT_TRUE(paged.text.ends_with("\n\n(No exact identifiers extracted.)"));
  EXPECT_TRUE(encodeReadText(body, "Header\n", true).pages.empty());

  // One line of 600 characters: 253, 253 and 94; the page is 1277 wide.
  const auto wrapped = TextPageRender::wrappedLines(std::string(600, 'q'));
  ASSERT_EQ(wrapped.size(), 3u);
  EXPECT_EQ(wrapped[0].size(), 253u);
  EXPECT_EQ(wrapped[2].size(), 94u);
  EXPECT_EQ(TextPageRender::pageGeometry(wrapped).width, 1277);

  // 300 lines: pages of 155 and 145 lines.
  EXPECT_EQ(TextPageRender::pageGeometry(std::vector<std::string>(300, "x")).heights, (std::vector<int>{1562, 1462}));
  // Empty lines are kept, a trailing line feed included.
  EXPECT_EQ(TextPageRender::wrappedLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(TextPageRender, WhenTextStaysText) {
  // 1199 characters of long words stay text whatever the estimate says.
  const std::string justShort = repeatedLines(60, std::string(19, 'w')).substr(0, 1199);
  ASSERT_EQ(justShort.size(), 1199u);
  EXPECT_TRUE(encodeReadText(justShort, "", false).pages.empty());

  // 100 lines of "abc abc abc abc ab": 576 text tokens, exactly four thirds
  // of 432 image tokens, so the text form is kept.
  const std::string even = repeatedLines(100, "abc abc abc abc ab");
  const auto estimate = TextPageRender::estimate(even);
  ASSERT_EQ(estimate.textTokens, 576u);
  ASSERT_EQ(estimate.imageTokens, 432u);
  const ReadTextPayload payload = encodeReadText(even, "H\n", false);
  EXPECT_TRUE(payload.pages.empty());
  EXPECT_EQ(payload.text, "H\n" + even);
}

TEST(TextPageRender, CharactersPerToken) {
  EXPECT_EQ(TextPageRender::charsPerTextToken(repeatedLines(5, std::string(20, 'z'))), 1.15);
  EXPECT_EQ(TextPageRender::charsPerTextToken("abcdefgh abcdefgh"), 1.6);
  EXPECT_EQ(TextPageRender::charsPerTextToken("   \n "), 3.3);
}

TEST(TextPageRender, Factsheet) {
  const std::string text =
      "See https://example.com/a?b=1 and later EXAMPLE.COM, mail ops@example.org, host 10.0.0.254, hash "
      "0123456789abcdef0123456789abcdef01234567, short abcdef01234, links https://x.io/MIIBkey https://x.io/mIIbkey";
  EXPECT_EQ(TextPageRender::factsheet(text),
            (std::vector<std::string>{"https://example.com/a?b=1", "https://x.io/mIIbkey", "ops@example.org",
                                      "10.0.0.254", "example.com", "example.org", "x.io",
                                      "0123456789abcdef0123456789abcdef01234567"}));
}

}  // namespace
}  // namespace nurlo
