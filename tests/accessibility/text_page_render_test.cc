#include "accessibility/text_page_render.h"

#include <gtest/gtest.h>

#include <random>

#include "accessibility/read_text_payload.h"
#include "observation/png_codec.h"
#include "support/utf8_text.h"
#include "testing/cpu_time.h"
#include "testing/pattern_facts.h"
#include "testing/repeated_text.h"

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
  const ReadTextPayload paged = *encodeReadText(body, "Header\n", false);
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
  EXPECT_TRUE(encodeReadText(body, "Header\n", true)->pages.empty());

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
  EXPECT_TRUE(encodeReadText(justShort, "", false)->pages.empty());

  // 100 lines of "abc abc abc abc ab": 576 text tokens, exactly four thirds
  // of 432 image tokens, so the text form is kept.
  const std::string even = repeatedLines(100, "abc abc abc abc ab");
  const auto estimate = TextPageRender::estimate(even);
  ASSERT_EQ(estimate.textTokens, 576u);
  ASSERT_EQ(estimate.imageTokens, 432u);
  const ReadTextPayload payload = *encodeReadText(even, "H\n", false);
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

// Ordinary texts give the identifiers they always gave, in the patterns'
// order and each pattern's in text order.
TEST(TextPageRender, FactsheetOfOrdinaryTexts) {
  std::string manyHosts;
  for (int i = 0; i < 60; ++i) manyHosts += "host" + std::to_string(i) + ".com ";
  const std::string longLabel(63, 'l');
  struct Case {
    std::string text;
    std::vector<std::string> facts;
  };
  const Case cases[] = {
      {"Write to first.last+tag@mail.example.co.uk or OPS@Example.ORG. Thanks!",
       {"first.last+tag@mail.example.co.uk", "OPS@Example.ORG", "Example.ORG"}},
      {"Visit https://docs.example.dev/guide?a=1#x, http://10.1.2.3:8080/ and www.my-site.info today",
       {"https://docs.example.dev/guide?a=1#x,", "http://10.1.2.3:8080/", "10.1.2.3", "docs.example.dev",
        "www.my-site.info"}},
      {"Servers 192.168.0.1, 10.0.0.254 and 999.1.1.1; not 1.2.3 nor 1.2.3.4.5 or 1.2.3.4a",
       {"192.168.0.1", "10.0.0.254", "999.1.1.1", "1.2.3.4"}},
      {"commit 0123456789ab, sha 0123456789ABCDEF0123456789abcdef01234567; not deadbeef nor 0123456789abx",
       {"0123456789ab", "0123456789ABCDEF0123456789abcdef01234567"}},
      {"labels " + longLabel + ".com, l" + longLabel + ".com, -a.com, a-.com, a--b.io, 1.2.net",
       {longLabel + ".com", "a.com", "a--b.io", "1.2.net"}},
      {"sub.domain.example.com.au example.company example.com_x api.v2.example.io/path a.com.b.c",
       {"sub.domain.example.com", "api.v2.example.io", "a.com"}},
      {"user@localhost a@b.c x@y.zz name@host-1.example.net. me@a..bc q@-.xx",
       {"x@y.zz", "name@host-1.example.net", "me@a..bc", "q@-.xx", "host-1.example.net"}},
      {"DKIM-Signature: d=example.com dkim.example.com MIIBkey.example.com miibkey.example.com",
       {"example.com", "miibkey.example.com"}},
      {"Example.com, EXAMPLE.COM and example.com.", {"Example.com"}},
      {"\u017Ftra\u00DFe.com K\u212Aelvin.com caf\u00E9.example.org na\u00EFve@example.com \u0130o.com",
       {"ve@example.com", "K\u212Aelvin.com", "example.org", "example.com"}},
      {manyHosts, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(TextPageRender::factsheet(c.text), testing::patternFacts(c.text));
    if (!c.facts.empty()) {
      EXPECT_EQ(TextPageRender::factsheet(c.text), c.facts);
    }
  }
  EXPECT_EQ(TextPageRender::factsheet(manyHosts)->size(), 48u);
}

// Short texts drawn at random from the pieces identifiers are made of (and
// the characters that a pattern ignoring case, or a word boundary, treats
// specially) give what the five patterns give.
TEST(TextPageRender, FactsheetFindsWhatItsPatternsFind) {
  const std::vector<std::string> pieces = {
      "a", "b", "c", "e", "f", "i", "m", "n", "o", "t", "z", "x", "A", "C", "O", "M", "I", "N", "0", "1", "9",
      ".", ".", ".", "-", "-", "_", "%", "+", "@", "@", " ", "\n", ":", "/", "h", "p", "s", "com", "io", "info",
      "net", "org", "biz", "http://", "https://", "1.2.3.", "deadbeef", "\u017F", "\u212A", "\u0130", "\u0131",
      "\u00E9", "\u0301", "\u00AD", "\u200D", "\u200B", "\u0663", "\u00A0", "\u2028", "\U0001F600",
      "\U0001D7D9", "\uFB01", "\u00DF", "\u1E97", "\uFF21", "\u3000", "\u2060"};
  std::mt19937 random(20260415);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 40);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int i = length(random); i > 0; --i) text += pieces[pick(random)];
    ASSERT_EQ(TextPageRender::factsheet(text), testing::patternFacts(text)) << text;
  }
}

// Every character of the Basic Multilingual Plane, and every 97th beyond it,
// is a letter, a word character, a mark or none of these to the list as it
// is to the patterns: each stands at the start and the end of a domain name,
// in a local part, a mail domain and its last label.
TEST(TextPageRender, FactsheetTakesEveryCharacterAsItsPatternsDo) {
  std::string text;
  int segments = 0;
  auto check = [&] {
    ASSERT_EQ(TextPageRender::factsheet(text), testing::patternFacts(text)) << text;
    text.clear();
    segments = 0;
  };
  for (char32_t c = 1; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 97) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string one;
    Utf8Text::append(one, c);
    text += " " + one + "x.com " + one + "@x.co a@" + one + "y.co a@b.y" + one + " z" + std::to_string(segments) +
            ".io" + one + " ";
    if (++segments == 8) check();
  }
  check();
}

// The identifiers are found in time proportional to the text: each 200 kB
// text of one shape repeated, built to send a pattern over a long run again
// and again, is read well within a bound only a cost growing faster than its
// length reaches.
TEST(TextPageRender, FactsheetCostsTimeProportionalToTheText) {
  const char* shapes[] = {"a.", "1.", "a", "-", "a@", ".a", "a-", "@a.", "a.b@", "1.1.1.1 ", "a.com.",
                          "a--", "x.io", "http://", "0123456789abcdef", "a\u0301.", "\u00AD", "a.c@b.co ",
                          "first.last@mail.example.com www.example.org https://example.net/x?y 10.0.0.1 deadbeef0123 "};
  for (const char* shape : shapes) {
    const std::string text = testing::repeatedTo(shape, 200'000);
    const auto took = testing::threadCpuTime([&] { (void)TextPageRender::factsheet(text); });
    EXPECT_LT(took, std::chrono::seconds(2)) << shape;
  }
}

// A stop ends the pages and the identifiers: the reading gives neither.
TEST(TextPageRender, AStopEndsThePagesAndTheIdentifiers) {
  const std::string body = testing::repeatedTo("ops@example.com 10.0.0.1\n", 20'000);
  ASSERT_TRUE(encodeReadText(body, "H\n", false).has_value());
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(TextPageRender::factsheet(body, stop.get_token()), std::nullopt);
  EXPECT_TRUE(TextPageRender::renderPages(body, stop.get_token()).empty());
  EXPECT_EQ(encodeReadText(body, "H\n", false, stop.get_token()), std::nullopt);
}

}  // namespace
}  // namespace nurlo
