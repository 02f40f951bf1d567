#include "system/web_url.h"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/cpu_time.h"
#include "testing/repeated_text.h"

namespace nurlo {
namespace {

TEST(WebUrl, SplitsWhatARequestNeeds) {
  auto url = WebUrl::parse("HTTPS://Public.test:8443/a/b?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->text(), "HTTPS://Public.test:8443/a/b?q=1#frag");
  EXPECT_EQ(url->scheme(), "HTTPS");
  EXPECT_TRUE(url->isHTTPS());
  EXPECT_EQ(url->host(), "Public.test");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->hostHeader(), "Public.test:8443");
  EXPECT_EQ(url->target(), "/a/b?q=1");

  auto bare = WebUrl::parse("http://example.com");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->target(), "/");
  EXPECT_EQ(bare->port(), 80);
  EXPECT_EQ(bare->hostHeader(), "example.com");

  auto literal = WebUrl::parse("http://[::1]:81/");
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->host(), "::1");
  EXPECT_EQ(literal->hostHeader(), "[::1]:81");
  EXPECT_TRUE(literal->hostIsIPLiteral());
}

TEST(WebUrl, ReadsSchemesCredentialsAndBadInput) {
  EXPECT_FALSE(WebUrl::parse("http://exa mple.com/"));
  EXPECT_FALSE(WebUrl::parse("http://[::1/"));
  EXPECT_EQ(WebUrl::parse("example.com/x")->scheme(), std::nullopt);
  EXPECT_TRUE(WebUrl::parse("http://u@example.com/")->hasUserInfo());
  EXPECT_TRUE(WebUrl::parse("http://u:p@example.com/")->hasUserInfo());
  EXPECT_FALSE(WebUrl::parse("http://example.com/@x")->hasUserInfo());
  EXPECT_EQ(WebUrl::parse("http:/x")->host(), "");
  EXPECT_EQ(WebUrl::parse("http://example.com:99999/")->port(), std::nullopt);
}

TEST(WebUrl, ResolvesRedirectTargets) {
  auto base = WebUrl::parse("http://public.test/a/b?x=1");
  ASSERT_TRUE(base);
  struct Case {
    const char* reference;
    const char* expected;
  };
  for (const Case& c : {Case{"/page", "http://public.test/page"}, Case{"c", "http://public.test/a/c"},
                        Case{"../d?y=2", "http://public.test/d?y=2"}, Case{"//other.test/", "http://other.test/"},
                        Case{"https://10.0.0.1/", "https://10.0.0.1/"}, Case{"?z", "http://public.test/a/b?z"}}) {
    auto resolved = base->resolve(c.reference);
    ASSERT_TRUE(resolved) << c.reference;
    EXPECT_EQ(resolved->text(), c.expected) << c.reference;
  }
  EXPECT_FALSE(base->resolve("http://bad host/"));
}

// A target left with no host whose path begins "//" once its dot segments
// go must not be read back as a host: "http:/.//evil.test/" names no host,
// and a hop without one is refused.
TEST(WebUrl, AResolvedPathNeverBecomesAHost) {
  struct Case {
    const char* base;
    const char* reference;
  };
  for (const Case& c : {Case{"https://public.test/b?q=1", "http:/.//evil.test/"},
                        Case{"https://public.test/b", "http:/a/..//evil.test/x"},
                        Case{"mailto:x/y", "..//evil.test/"}}) {
    auto base = WebUrl::parse(c.base);
    ASSERT_TRUE(base) << c.base;
    auto resolved = base->resolve(c.reference);
    if (!resolved) continue;
    EXPECT_EQ(resolved->host(), "") << c.reference << " gave " << resolved->text();
  }
}

// Parsing a URL and resolving a redirect against it cost time in proportion
// to their length: each 200 kB text of one shape repeated, in each part of a
// URL and as a reference, is read well within a bound only a cost growing
// faster than its length reaches.
TEST(WebUrl, RepeatedShapesAreReadInTimeProportionalToTheirLength) {
  const std::size_t bytes = 200'000;
  const char* shapes[] = {"a", "a.", "../", "./", "/", "//", "%41", "%", "a/..", "a/./", "?", "#", "@", ":", "[",
                          ":1", "a=b&", ";", "\\", "%2e%2e/", "1.", "::", "\xff"};
  const std::string starts[] = {"http://", "http://a.test/", "http://a.test/?", "http://a.test/#", "http://[",
                                "http://a.test:", "http://u:", ""};
  const auto base = WebUrl::parse("http://a.test/b/c?d");
  ASSERT_TRUE(base);
  for (const char* shape : shapes) {
    const std::string piece = testing::repeatedTo(shape, bytes);
    const auto took = testing::threadCpuTime([&] {
      for (const std::string& start : starts) (void)WebUrl::parse(start + piece);
      (void)base->resolve(piece);
      (void)base->resolve("/" + piece);
      if (auto longer = WebUrl::parse("http://a.test/" + piece)) (void)longer->resolve("../" + piece);
    });
    EXPECT_LT(took, std::chrono::seconds(10)) << shape;
  }
}

}  // namespace
}  // namespace nurlo
