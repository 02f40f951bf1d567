#include "system/web_url.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nurlo
